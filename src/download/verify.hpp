#pragma once

#include <stop_token>
#include <vector>

#include "download/records.hpp"

namespace brask::download {

// Drops the tasks whose destination already holds matching content, checking the files in
// parallel; the tasks that remain keep their order. Each file checked adds 1 to the state's
// `completedTasks`. A present regular file is accepted unread under `None`; a file that is
// missing, is not a regular file or cannot be read stays a task (a read error is no proof of
// good content). The file's size is never compared with `size_bytes`. A stop request leaves
// the files not yet checked as tasks.
std::vector<DownloadTask> verify_existing_files(std::vector<DownloadTask> tasks,
                                                const DownloadState& state,
                                                std::stop_token stop = {});

}  // namespace brask::download
