// Batch mode: each input converted by a run of the converter of its own, several at a time.
//
// A run of its own per input keeps every input's exit code, messages and decompressed
// file exactly what a lone run gives, whatever another input does: the conversion ends the
// process on every error, so inputs cannot share one.
#include "driver/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "access/ry.h"
#include "common/base.h"
#include "common/report.h"
#include "label/tev.h"

namespace vornex::driver {
namespace {

namespace fs = std::filesystem;

// The size of the thumbnails of the contact sheet.
constexpr int kThumbnailSide = 200;

// One run of the converter: its arguments, where its standard output goes while it runs
// and where it is put when the run succeeds.
struct Job {
  std::string input;  // as the user named it
  std::vector<std::string> args;
  std::string folder;  // the run's working folder; empty: the batch's own
  std::string part;    // hidden name of the picture while it is written
  std::string final_name;
  pid_t pid = -1;
  int err_fd = -1;  // the run's standard error (an unlinked file)
  int exit_code = -1;
  std::string first_error;
};

// Names of the pictures being written, for the signal handler (fixed buffers: only
// async-signal-safe calls may use them).
constexpr int kMaxInFlight = 256;
char g_in_flight[kMaxInFlight][4096];

void remove_in_flight(int signal_number) {
  for (auto& name : g_in_flight) {
    if (name[0] != '\0') ::unlink(name);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void set_in_flight(int slot, const std::string& name) {
  if (slot < 0 || slot >= kMaxInFlight) return;
  if (name.size() >= sizeof g_in_flight[slot]) return;
  std::memcpy(g_in_flight[slot], name.c_str(), name.size() + 1);
}

void clear_in_flight(int slot) {
  if (slot >= 0 && slot < kMaxInFlight) g_in_flight[slot][0] = '\0';
}

std::string stem_of(const std::string& input) {
  const std::string name = fs::path(input).filename().string();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The first line of a run's standard error that is neither a progress text nor part of the
// keyword listing: the run's first message of what went wrong.
std::string first_error_line(const std::string& err) {
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line == "vornex - Assuming 8 bit, 256 gray scaled image." ||
        line == "Reading Label" || line.rfind("OBJECT = ", 0) == 0 || line.rfind("   ", 0) == 0) {
      continue;
    }
    return line;
  }
  return "(no message)";
}

std::string read_all(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// An unlinked file in `folder` for a run's standard error, or -1.
int anonymous_file(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/.vornex-messages-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Starts `job` in `folder`; false when it cannot be started (the job then holds why).
bool start(Job& job, const std::string& folder, const char* self, int slot, int* counter) {
  job.part = folder + "/." + fs::path(job.final_name).filename().string() + ".part." +
             std::to_string(::getpid()) + "." + std::to_string((*counter)++);
  const int out_fd = ::open(job.part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out_fd < 0) {
    job.exit_code = kExitBatchIncomplete;
    job.first_error = format("cannot write in %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  set_in_flight(slot, job.part);
  job.err_fd = anonymous_file(folder);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(self));
  for (std::string& a : job.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, STDOUT_FILENO);
    if (job.err_fd >= 0) ::dup2(job.err_fd, STDERR_FILENO);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    if (!job.folder.empty() && ::chdir(job.folder.c_str()) != 0) ::_exit(127);
    ::execv(self, argv.data());
    ::_exit(127);
  }
  ::close(out_fd);
  if (pid < 0) {
    ::unlink(job.part.c_str());
    clear_in_flight(slot);
    job.exit_code = kExitBatchIncomplete;
    job.first_error = format("cannot start a run: %s", std::strerror(errno));
    return false;
  }
  job.pid = pid;
  return true;
}

void finish(Job& job, int status) {
  job.exit_code = WIFEXITED(status)     ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : 1;
  if (job.exit_code == 0 && std::rename(job.part.c_str(), job.final_name.c_str()) != 0) {
    job.exit_code = kExitBatchIncomplete;
    job.first_error =
        format("cannot put %s in place: %s", job.final_name.c_str(), std::strerror(errno));
  }
  if (job.exit_code != 0) {
    ::unlink(job.part.c_str());
    if (job.first_error.empty()) {
      job.first_error = job.err_fd >= 0 ? first_error_line(read_all(job.err_fd)) : "(no message)";
    }
  }
  if (job.err_fd >= 0) ::close(job.err_fd);
  job.err_fd = -1;
}

std::string seconds_text(double s) {
  if (s < 60) return format("%.0f s", s);
  if (s < 3600) return format("%.0f min", s / 60);
  return format("%.1f h", s / 3600);
}

// Runs the jobs, at most `threads` at once, keeping the progress line while standard error
// is a terminal.
void run_jobs(std::vector<Job>& jobs, const std::string& folder, const char* self, int threads,
              const char* what) {
  const bool progress = ::isatty(STDERR_FILENO) == 1;
  const auto began = std::chrono::steady_clock::now();
  std::map<pid_t, std::pair<std::size_t, int>> running;  // pid -> job, slot
  std::vector<int> free_slots;
  for (int s = std::min(threads, kMaxInFlight) - 1; s >= 0; --s) free_slots.push_back(s);
  int counter = 0;
  std::size_t next = 0;
  std::size_t done = 0;
  while (done < jobs.size()) {
    while (next < jobs.size() && !free_slots.empty()) {
      Job& job = jobs[next];
      const int slot = free_slots.back();
      if (start(job, folder, self, slot, &counter)) {
        free_slots.pop_back();
        running[job.pid] = {next, slot};
      } else {
        ++done;
      }
      ++next;
    }
    if (running.empty()) continue;
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    finish(jobs[it->second.first], status);
    clear_in_flight(it->second.second);
    free_slots.push_back(it->second.second);
    running.erase(it);
    ++done;
    if (progress) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
      const double left = rate > 0 ? static_cast<double>(jobs.size() - done) / rate : 0.0;
      std::fprintf(stderr, "\rvornex: %s %zu of %zu files, %.1f files/s, %s left   ", what, done,
                   jobs.size(), rate, seconds_text(left).c_str());
      std::fflush(stderr);
    }
  }
  if (progress) std::fputs("\n", stderr);
}

// Whether the run of `input` may decompress a camera file: with -m, or when its name
// contains ".imq" or ".IMQ". Such a run works in the batch folder, so that the decompressed
// file lands beside the picture; every other run works where the batch was started and is
// given the input's name as the user wrote it, so its messages are a lone run's.
bool may_decompress(const Options& options, const std::string& input) {
  return options.decomp_zan != 0 || input.find(".imq") != std::string::npos ||
         input.find(".IMQ") != std::string::npos;
}

// An input's name as its own run is given it, in the batch folder as working folder: the
// absolute name, or the name relative to the folder when that one is shorter.
std::string name_for_run(const std::string& input, const std::string& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(input, ec);
  if (ec) return input;
  std::string name = absolute.lexically_normal().string();
  const fs::path relative = fs::relative(absolute, fs::absolute(folder, ec), ec);
  if (!ec && !relative.empty() && relative.string().size() < name.size()) {
    name = relative.string();
  }
  return name;
}

// --- The contact sheet ---

std::string html_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string url_path(const std::string& path) {
  std::string out;
  for (const unsigned char c : path) {
    if (std::isalnum(c) != 0 || std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      out += format("%%%02X", c);
    }
  }
  return out;
}

struct SheetEntry {
  std::string input;
  std::string picture;    // relative to the folder
  std::string thumbnail;  // relative to the folder, empty when none was made
  std::string label;      // relative to the folder, empty when none was written
  std::string shape;      // "lines × samples, TYPE N-bit"
};

std::string keyword_text(TEVTREE* object, const char* name) {
  for (TEVKWD* k = TevGetFirstKeyword(object); k != nullptr; k = TevGetNextKeyword(k)) {
    const char* n = TevGetKeywordName(k);
    const char* v = TevGetKeywordValue(k);
    if (n != nullptr && v != nullptr && std::strcmp(n, name) == 0) return v;
  }
  return "?";
}

// Writes the label of `input` as text to `label_path` and returns what the sheet shows of
// its image.
std::string describe(const std::string& input, const std::string& label_path, bool* wrote) {
  *wrote = false;
  TEVTREE* root = RyParseLabelFile(input.c_str(), nullptr, 1, 1);
  if (root == nullptr) return "label not readable";
  if (std::FILE* out = std::fopen(label_path.c_str(), "w")) {
    TevPrintLabel(root, nullptr, out, 0, 0);
    *wrote = std::fclose(out) == 0;
  }
  std::string shape = "no image object";
  if (TEVTREE* image = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE)) {
    shape = keyword_text(image, "LINES") + " \u00d7 " + keyword_text(image, "LINE_SAMPLES") + ", " +
            keyword_text(image, "SAMPLE_TYPE") + " " + keyword_text(image, "SAMPLE_BITS") + "-bit";
  }
  TevFreeTree(root);
  return shape;
}

bool write_sheet(const std::string& folder, const std::vector<SheetEntry>& entries) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>vornex contact sheet</title>\n<style>\n"
      "body{font-family:sans-serif;margin:16px;background:#fff;color:#111}\n"
      ".sheet{display:flex;flex-wrap:wrap;gap:16px}\n"
      "figure{margin:0;width:" +
      std::to_string(kThumbnailSide + 16) +
      "px}\n"
      "figure img{display:block;max-width:" +
      std::to_string(kThumbnailSide) + "px;max-height:" + std::to_string(kThumbnailSide) +
      "px}\nfigcaption{font-size:12px;word-wrap:break-word}\n</style>\n</head>\n<body>\n"
      "<h1>" +
      std::to_string(entries.size()) + " pictures</h1>\n<div class=\"sheet\">\n";
  for (const SheetEntry& e : entries) {
    html += "<figure>";
    if (!e.thumbnail.empty()) {
      html += "<a href=\"" + url_path(e.picture) + "\"><img src=\"" + url_path(e.thumbnail) +
              "\" alt=\"" + html_text(e.input) + "\"></a>";
    }
    html += "<figcaption>" + html_text(fs::path(e.input).filename().string()) + "<br>" +
            html_text(e.shape) + "<br><a href=\"" + url_path(e.picture) + "\">picture</a>";
    if (!e.label.empty()) html += " \u00b7 <a href=\"" + url_path(e.label) + "\">label</a>";
    html += "</figcaption></figure>\n";
  }
  html += "</div>\n</body>\n</html>\n";
  const std::string path = folder + "/index.html";
  const std::string part = path + ".part." + std::to_string(::getpid());
  std::FILE* out = std::fopen(part.c_str(), "w");
  if (out == nullptr) return false;
  const bool written = std::fwrite(html.data(), 1, html.size(), out) == html.size();
  if (std::fclose(out) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string batch_output_name(const std::string& input, const char* extension) {
  return stem_of(input) + "." + extension;
}

int run_batch(const Options& options, const char* self) {
  std::string folder = options.output_path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const char* extension = options.format == "png" ? "png" : options.format == "pgm" ? "pgm" : "jpg";

  // Two inputs of one stem would write one picture: refuse before anything is written.
  std::map<std::string, std::string> by_name;
  for (const std::string& input : options.inputs) {
    const std::string name = batch_output_name(input, extension);
    const auto [it, fresh] = by_name.emplace(name, input);
    if (!fresh) {
      RyReportError(format("vornex: %s and %s would both be converted to %s/%s; nothing was "
                           "converted",
                           it->second.c_str(), input.c_str(), folder.c_str(), name.c_str())
                        .c_str());
      return kExitBadOption;
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    RyReportError(format("vornex: cannot make the folder %s", folder.c_str()).c_str());
    return kExitBadOption;
  }

  std::signal(SIGINT, remove_in_flight);
  std::signal(SIGTERM, remove_in_flight);
  std::signal(SIGHUP, remove_in_flight);

  // A lone input gets the threads for itself.
  std::vector<std::string> per_input = options.passthrough;
  if (options.inputs.size() == 1 && options.threads > 1) {
    per_input.insert(per_input.end(), {"--threads", std::to_string(options.threads)});
  }
  std::vector<Job> jobs;
  for (const std::string& input : options.inputs) {
    Job job;
    job.input = input;
    job.args = per_input;
    if (may_decompress(options, input)) {
      job.folder = folder;
      job.args.insert(job.args.end(), {"-if", name_for_run(input, folder)});
    } else {
      job.args.insert(job.args.end(), {"-if", input});
    }
    job.final_name = folder + "/" + batch_output_name(input, extension);
    jobs.push_back(std::move(job));
  }
  run_jobs(jobs, folder, self, options.threads, "converted");

  std::size_t converted = 0;
  for (const Job& job : jobs) converted += job.exit_code == 0 ? 1 : 0;

  if (options.index) {
    fs::create_directories(folder + "/thumbs", ec);
    fs::create_directories(folder + "/labels", ec);
    std::vector<Job> thumbs;
    std::vector<SheetEntry> entries;
    for (const Job& job : jobs) {
      if (job.exit_code != 0) continue;
      SheetEntry e;
      e.input = job.input;
      e.picture = batch_output_name(job.input, extension);
      bool wrote = false;
      const std::string label = "labels/" + stem_of(job.input) + ".txt";
      e.shape = describe(job.input, folder + "/" + label, &wrote);
      if (wrote) e.label = label;
      e.thumbnail = "thumbs/" + batch_output_name(job.input, "jpg");
      Job thumb;
      thumb.input = job.input;
      // Thumbnails are JPEGs, whatever format the pictures are.
      for (std::size_t i = 0; i < options.passthrough.size(); ++i) {
        if (options.passthrough[i] == "--format") {
          ++i;
          continue;
        }
        thumb.args.push_back(options.passthrough[i]);
      }
      thumb.folder = job.folder;
      thumb.args.insert(thumb.args.end(), {"--max-size", std::to_string(kThumbnailSide)});
      thumb.args.insert(thumb.args.end(), job.args.end() - 2, job.args.end());
      thumb.final_name = folder + "/" + e.thumbnail;
      thumbs.push_back(std::move(thumb));
      entries.push_back(std::move(e));
    }
    run_jobs(thumbs, folder, self, options.threads, "thumbnails:");
    for (std::size_t i = 0; i < thumbs.size(); ++i) {
      if (thumbs[i].exit_code != 0) entries[i].thumbnail.clear();
    }
    if (!write_sheet(folder, entries)) {
      RyReportError(format("vornex: cannot write %s/index.html", folder.c_str()).c_str());
    }
  }

  RyReportError(
      format("vornex: converted %zu of %zu files into %s", converted, jobs.size(), folder.c_str())
          .c_str());
  for (const Job& job : jobs) {
    if (job.exit_code == 0) continue;
    RyReportError(format("vornex: not converted: %s (exit code %d): %s", job.input.c_str(),
                         job.exit_code, job.first_error.c_str())
                      .c_str());
  }
  return converted == jobs.size() ? 0 : kExitBatchIncomplete;
}

}  // namespace vornex::driver
