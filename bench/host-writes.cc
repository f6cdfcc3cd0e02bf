// Writes through the host's file service in-process, with no window and no
// page: the cost of write_file_bytes itself when several threads write one
// file at once, as the workers do when the page sends a burst of appends.
// Built by host-writes.bench.mjs once per source tree, against that tree's
// headers and its build's static libraries.
//   host-writes <folder> append|replace <threads> <writes>
//   host-writes <folder> beside <files> <writes>
// "beside" makes <files> other files in the folder first, then replaces one
// small file <writes> times on one thread: what a write costs beside a
// full folder.
// Prints one JSON object: the wall time of all writes, the latency of each
// (mean, median, 90th percentile, slowest), when the first thread was done
// with all of its writes, and "error" when a write failed or the file does
// not hold exactly what was written. With every thread writing all the time
// the mean follows from the wall time; the median and the first thread's
// finish show how evenly the turns went round.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/fs_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnwell::shell::RawBody;
using tarnwell::shell::WriteOptions;
using tarnwell::shell::write_file_bytes;

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr const char* kNeighbour = "neighbour-";

// Every name in the folder but the target and its neighbours: what a write
// left behind.
std::vector<std::string> strays(const std::string& folder, const std::string& target) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n != target && n.rfind(kNeighbour, 0) != 0) out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

// An append is one short line naming its thread and number; a replace is a
// kibibyte that names them on every line, so a torn or mixed file shows.
std::string append_line(int t, int i) { return "reading t" + std::to_string(t) + " n" + std::to_string(i) + " 12.5\n"; }
std::string replace_body(int t, int i) {
  std::string line = "whole t" + std::to_string(t) + " n" + std::to_string(i) + "\n";
  std::string body;
  while (body.size() + line.size() <= 1024) body += line;
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <folder> append|replace <threads> <writes> | <folder> beside <files> <writes>\n",
                 argv[0]);
    return 2;
  }
  char* real = ::realpath(argv[1], nullptr);
  if (!real) {
    std::perror(argv[1]);
    return 2;
  }
  const std::string folder = real;
  ::free(real);
  const std::string mode = argv[2];
  const bool append = mode == "append";
  const bool beside = mode == "beside";
  const int neighbours = beside ? std::max(0, std::atoi(argv[3])) : 0;
  const int threads = beside ? 1 : std::max(1, std::atoi(argv[3]));
  const int writes = std::max(1, std::atoi(argv[4]));
  const std::string name = "readings.txt";
  const std::string target = folder + "/" + name;

  // The file exists before the first write, so every write takes the same
  // way: into the place of an existing file.
  std::ofstream(target, std::ios::binary | std::ios::trunc).close();
  for (int i = 0; i < neighbours; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "%s%06d", kNeighbour, i);
    std::ofstream(folder + "/" + n).close();
  }

  WriteOptions options;
  options.append = append;
  std::vector<std::vector<double>> latencies(threads);
  std::vector<std::string> errors(threads);
  std::vector<Clock::time_point> finished(threads);
  std::atomic<int> failed{0};
  std::barrier start(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // The writes are dealt out in turn, so the counts differ by one at most.
      std::vector<RawBody> bodies;
      for (int i = t; i < writes; i += threads)
        bodies.emplace_back(append ? append_line(t, i) : beside ? std::to_string(i) : replace_body(t, i));
      latencies[t].reserve(bodies.size());
      start.arrive_and_wait();
      for (const RawBody& body : bodies) {
        auto t0 = Clock::now();
        auto err = write_file_bytes(target, body, options, nullptr);
        latencies[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (err) {
          failed++;
          if (errors[t].empty()) errors[t] = *err;
        }
      }
      finished[t] = Clock::now();
    });
  }
  auto t0 = Clock::now();
  start.arrive_and_wait();
  for (auto& th : pool) th.join();
  const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const double first_done_ms =
      std::chrono::duration<double, std::milli>(*std::min_element(finished.begin(), finished.end()) - t0).count();

  std::string error;
  for (const auto& e : errors)
    if (!e.empty()) {
      error = std::to_string(failed.load()) + " writes failed: " + e;
      break;
    }
  const std::string content = read_all(target);
  if (error.empty() && append) {
    std::multiset<std::string> want, got;
    for (int i = 0; i < writes; ++i) want.insert(append_line(i % threads, i));
    std::size_t from = 0;
    while (from < content.size()) {
      std::size_t end = content.find('\n', from);
      if (end == std::string::npos) end = content.size() - 1;
      got.insert(content.substr(from, end + 1 - from));
      from = end + 1;
    }
    if (got != want)
      error = "the file holds " + std::to_string(got.size()) + " lines (" + std::to_string(content.size()) +
              " bytes), not the " + std::to_string(want.size()) + " appended";
  } else if (error.empty() && beside) {
    if (content != std::to_string(writes - 1)) error = "the file holds \"" + content.substr(0, 40) + "\", not the last write";
  } else if (error.empty()) {
    bool whole = false;
    for (int i = 0; i < writes && !whole; ++i) whole = content == replace_body(i % threads, i);
    if (!whole) error = "the file holds none of the bodies written whole (" + std::to_string(content.size()) + " bytes)";
  }
  if (error.empty()) {
    auto left = strays(folder, name);
    if (!left.empty()) error = std::to_string(left.size()) + " other files left in the folder, e.g. " + left.front();
  }

  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  double sum = 0;
  for (double l : all) sum += l;
  const double mean = all.empty() ? 0.0 : sum / all.size();
  auto at = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))]; };
  std::printf("{\"mode\":%s,\"threads\":%d,\"writes\":%d,\"total_ms\":%.3f,\"first_done_ms\":%.3f,\"mean_us\":%.1f,\"median_us\":%.1f,\"p90_us\":%.1f,"
              "\"max_us\":%.1f,\"bytes\":%zu%s%s}\n",
              json_text(mode).c_str(), threads, writes, total_ms, first_done_ms, mean, at(0.5), at(0.9), all.empty() ? 0.0 : all.back(),
              content.size(), error.empty() ? "" : ",\"error\":", error.empty() ? "" : json_text(error).c_str());
  return 0;
}
