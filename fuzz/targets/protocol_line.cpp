// One line of the headless protocol, as standard input or `POST /ipc` hands it over.
//
// Parser sources (for the coverage figure): src/shell/protocol.cpp

#include "fuzz_target.hpp"
#include "shell/protocol.hpp"

namespace brask::fuzz::protocol_line_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto request = brask::shell::parse_request(brask::fuzz::as_text(data, size));
  // What the transport does next with either outcome: an answer carrying the id.
  const auto& id = request ? request->id : request.error();
  auto line = brask::shell::answer_message(id, brask::shell::Answer(brask::Json("ok")));
  (void)line.dump(-1, ' ', false, brask::Json::error_handler_t::replace);
  if (request) (void)request->args.dump(-1, ' ', false, brask::Json::error_handler_t::replace);
  return 0;
}

}  // namespace brask::fuzz::protocol_line_target

BRASK_FUZZ_TARGET(protocol_line);
