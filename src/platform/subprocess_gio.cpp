// GSubprocess adapter of the program runner.
#include <gio/gio.h>

#include "platform/glib_error.hpp"
#include "platform/subprocess.hpp"

namespace tevani::platform {

Result<ProcessResult> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // These pointers borrow from argv, which must stay unchanged until the process is started; GLib
  // finds the end of the list by the closing null.
  std::vector<const gchar*> args;
  args.reserve(argv.size() + 1);
  for (const auto& argument : argv) args.push_back(argument.c_str());
  args.push_back(nullptr);
  int flags = G_SUBPROCESS_FLAGS_NONE;
  if (options.input) flags |= G_SUBPROCESS_FLAGS_STDIN_PIPE;
  if (options.capture_output) flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE;
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(args.data(), GSubprocessFlags(flags), &error);
  if (process == nullptr) return std::unexpected(glib_error(error));
  // Input that is present but empty still opens the pipe, so the program reads end of file at once
  // instead of sharing the shell's standard input.
  GBytes* input = options.input ? g_bytes_new(options.input->data(), options.input->size()) : nullptr;
  GBytes* output = nullptr;
  // Communicating feeds the input and drains the output together, so neither side blocks on a full
  // pipe, and then waits for the exit. With no pipe open, a plain wait is enough.
  const bool communicated =
      options.input || options.capture_output
          ? g_subprocess_communicate(process, input, nullptr, options.capture_output ? &output : nullptr, nullptr,
                                     &error)
          : g_subprocess_wait(process, nullptr, &error);
  if (input != nullptr) g_bytes_unref(input);
  if (!communicated) {
    g_object_unref(process);
    return std::unexpected(glib_error(error));
  }
  ProcessResult result;
  // A program ended by a signal keeps the -1. A non-zero exit status is still a successful run
  // here.
  if (g_subprocess_get_if_exited(process)) result.exit_status = g_subprocess_get_exit_status(process);
  if (output != nullptr) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(output, &size));
    result.output.assign(data != nullptr ? data : "", size);
    g_bytes_unref(output);
  }
  g_object_unref(process);
  return result;
}

}  // namespace tevani::platform
