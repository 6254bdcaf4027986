/*
 * Makes HTTP requests for the tests by two routes, in-process through libcurl's easy interface and
 * by spawning the `curl` program, and reduces both to the same HttpAnswer. On the first route
 * libcurl calls back with header lines and body bytes as they arrive; on the second the whole
 * output is collected first, then split. Both pass header lines through add_header_line, so names
 * and values look alike whichever route was taken. A failed transfer shows in `error`, possibly
 * beside a partial answer.
 */
#include "curl_client.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <curl/curl.h>

#include "base/text.h"

namespace tavrin::server::testing {
namespace {

// Shared by the libcurl callbacks through their user pointer. It lives on curl_call's stack, which
// suffices because curl_easy_perform returns only when the transfer is over.
struct Exchange {
  const HttpCall* call = nullptr;
  HttpAnswer* answer = nullptr;
  std::uint64_t sent = 0;
};

// "Content-Type: text/html\r\n" is stored as {"content-type", "text/html"}. The blank line that
// ends a header block is trimmed to nothing, has no colon and so is dropped.
void add_header_line(HttpAnswer& answer, std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    answer.headers.clear();  // a new status line (after 100 Continue) starts the headers anew
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  auto value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  answer.headers.emplace_back(base::ascii_lower(line.substr(0, colon)), std::string(value));
}

// The data is not null-terminated, hence the explicit length. Returning any other count would make
// libcurl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  add_header_line(*static_cast<Exchange*>(user)->answer, std::string_view(data, size * count));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Exchange*>(user)->answer->body.append(data, size * count);
  return size * count;
}

// With body_size 1000 and 900 bytes sent, at most 100 more are asked for. Returning 0 tells
// libcurl the body is over, so an empty piece from body_source ends it early.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const auto left = exchange.call->body_size - exchange.sent;
  const auto max = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
  if (max == 0) return 0;
  const auto piece = exchange.call->body_source(exchange.sent, max);
  // The copy is bounded by the piece, not the buffer: body_source must return no more than `max`
  // bytes.
  piece.copy(buffer, piece.size());
  exchange.sent += piece.size();
  return piece.size();
}

}  // namespace

std::string HttpAnswer::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::size_t HttpAnswer::count(const std::string& name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& header) { return header.first == name; }));
}

HttpAnswer curl_call(const HttpCall& call) {
  HttpAnswer answer;
  Exchange exchange{&call, &answer};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_slist* list = nullptr;
  for (const auto& header : call.headers) list = curl_slist_append(list, header.c_str());
  if (call.chunked) list = curl_slist_append(list, "Transfer-Encoding: chunked");
  curl_easy_setopt(curl.get(), CURLOPT_URL, call.url.c_str());
  // libcurl keeps a pointer to the list rather than a copy, so it is freed only after the
  // transfer.
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // The first match wins: head, then body, then body_source. POSTFIELDS is not copied either, and
  // the explicit size lets the body hold zero bytes.
  if (call.head) {
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  } else if (call.body) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  } else if (call.body_source) {
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &exchange);
    if (!call.chunked) {
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body_size));
    }
  }
  // This changes only the method word. A call left at "GET" but given a body still goes out as
  // POST, because the body options select it.
  if (call.method != "GET" && call.method != "POST" && !call.head) {
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  const auto code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) answer.error = curl_easy_strerror(code);
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(list);
  return answer;
}

HttpAnswer curl_command(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text{"curl", "--silent", "--show-error", "--include", "--noproxy", "*"};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  // These pointers lead into argv_text, which must stay unchanged until the spawn; the null marks
  // the end of the list.
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  // The read returns 0 once curl exits, but only because the parent has closed its own write end.
  // Draining before waitpid keeps curl from blocking on a full pipe.
  for (ssize_t got = 0; spawned == 0 && (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  if (spawned == 0) ::waitpid(pid, &status, 0);

  HttpAnswer answer;
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) answer.error = "curl failed";
  // Header blocks (an interim 100 Continue first, possibly) end at a blank line; the last one is the answer's.
  std::size_t at = 0;
  // Stopping at the first status other than 100 keeps a blank line inside the body from being
  // taken for the end of another header block.
  for (;;) {
    const auto end = output.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    std::string_view block(output.data() + at, end - at);
    answer.headers.clear();
    const auto status_end = block.find("\r\n");
    const auto status_line = block.substr(0, status_end);
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
    answer.status = std::stol(std::string(status_line.substr(status_line.find(' ') + 1, 3)));
    // `line` is the position of the CRLF before a header, hence the + 2: with `line` 15 and `next`
    // 40, the header is the 23 characters from 17.
    for (std::size_t line = status_end; line != std::string_view::npos && line < block.size();) {
      const auto next = block.find("\r\n", line + 2);
      add_header_line(
          answer, block.substr(line + 2, next == std::string_view::npos ? std::string_view::npos : next - line - 2));
      line = next;
    }
    at = end + 4;
    if (answer.status != 100) break;
  }
  answer.body = output.substr(at);
  return answer;
}

}  // namespace tavrin::server::testing
