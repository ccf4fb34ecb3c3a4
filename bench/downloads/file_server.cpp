// A static file server on 127.0.0.1 with keep-alive, for the download benchmark: serves the
// files below a folder and prints its port on the first line.
#include <httplib.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_file_server <folder>\n";
    return 2;
  }
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_max_count(1'000'000);
  server.set_keep_alive_timeout(60);
  // Headers and body go out in separate writes; without this every reply on a kept-alive
  // connection would wait for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  if (!server.set_mount_point("/", argv[1])) {
    std::cerr << "not a folder: " << argv[1] << "\n";
    return 2;
  }
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::cout << port << std::endl;
  server.listen_after_bind();
  return 0;
}
