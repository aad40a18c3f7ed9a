// SPDX-License-Identifier: MIT
// The command line of vantrel-dat: export, import and diff.
#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "vantrel-dat/vdat.h"

namespace vdat {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kHelp =
    "Usage: vantrel-dat export FILE.dat [-o OUT.toml] [--json] [--kind KIND]\n"
    "       vantrel-dat import IN.toml FILE.dat [--dry-run] [--kind KIND]\n"
    "       vantrel-dat diff A.dat B.dat [--kind KIND]\n"
    "       vantrel-dat --help | --version\n"
    "\n"
    "The board's protocol.dat and levels.dat as TOML text, and back.\n"
    "\n"
    "  export      write every record of FILE.dat as TOML (to standard output\n"
    "              unless -o names a file)\n"
    "  import      check all of IN.toml (\"-\": standard input), then change the\n"
    "              fields of FILE.dat whose values differ; nothing changes when\n"
    "              IN.toml has an error\n"
    "  diff        list the fields that differ between two files of one kind\n"
    "  -o OUT      write the export to OUT\n"
    "  --json      export the same tree as JSON\n"
    "  --dry-run   list what the import would change, and change nothing\n"
    "  --kind KIND protocol or level, for a file not named protocol.dat or\n"
    "              levels.dat\n"
    "\n"
    "Exit status: 0 done, 1 an error in the input or the files, 2 a usage error.\n";

struct Args {
  std::string command;
  std::vector<std::string> files;
  std::string output;
  bool json = false;
  bool dryRun = false;
  std::optional<Kind> kind;
  bool help = false;
  bool version = false;
};

struct Io {
  std::FILE* out;
  std::FILE* err;

  int Fail(const std::string& message) const {
    std::fprintf(err, "vantrel-dat: %s\n", message.c_str());
    return kFailed;
  }
  int Usage(const std::string& message) const {
    std::fprintf(err, "vantrel-dat: %s\nTry 'vantrel-dat --help'.\n", message.c_str());
    return kUsage;
  }
};

// Sets the reason of a refusal; false.
bool Bad(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

bool ParseKind(const std::string& text, std::optional<Kind>& kind) {
  if (text == "protocol") kind = Kind::Protocol;
  else if (text == "level") kind = Kind::Level;
  else return false;
  return true;
}

// False with the message in why for a usage error.
bool ParseArgs(const std::vector<std::string>& args, Args& a, std::string& why) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    auto next = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string kind;
    if (s == "--help") a.help = true;
    else if (s == "--version") a.version = true;
    else if (s == "--json") a.json = true;
    else if (s == "--dry-run") a.dryRun = true;
    else if (s == "-o") {
      if (!next(a.output)) return Bad(why, "-o needs a file name");
    } else if (s == "--kind" || s.rfind("--kind=", 0) == 0) {
      if (s != "--kind") kind = s.substr(7);
      else if (!next(kind)) return Bad(why, "--kind needs protocol or level");
      if (!ParseKind(kind, a.kind)) return Bad(why, "--kind is protocol or level, not '" + Printable(kind) + "'");
    } else if (s.size() > 1 && s[0] == '-') {
      return Bad(why, "unknown option '" + Printable(s) + "'");
    } else if (a.command.empty()) {
      a.command = s;
    } else {
      a.files.push_back(s);
    }
  }
  if (a.help || a.version) return true;
  struct Shape { const char* command; size_t files; bool output, json, dryRun; };
  static const Shape kShapes[] = {{"export", 1, true, true, false}, {"import", 2, false, false, true},
                                  {"diff", 2, false, false, false}};
  for (const Shape& c : kShapes) {
    if (a.command != c.command) continue;
    if (a.files.size() != c.files) return Bad(why, a.command + " takes " + (c.files == 1 ? "one file" : "two files"));
    for (auto [given, allowed, name] : {std::tuple{!a.output.empty(), c.output, "-o"},
                                        std::tuple{a.json, c.json, "--json"}, std::tuple{a.dryRun, c.dryRun, "--dry-run"}})
      if (given && !allowed) return Bad(why, std::string(name) + " does not go with " + a.command);
    return true;
  }
  return Bad(why, a.command.empty() ? "no command given" : "unknown command '" + Printable(a.command) + "'");
}

// The kind of the data files: --kind, else their names.
bool KindOf(const Args& a, const std::vector<std::string>& files, Kind& kind, std::string& why) {
  if (a.kind) {
    kind = *a.kind;
    return true;
  }
  std::optional<Kind> found;
  for (const std::string& f : files) {
    std::optional<Kind> k = KindOfName(f);
    if (k && found && *k != *found) return Bad(why, "diff compares two files of one kind");
    if (k) found = k;
  }
  if (!found) {
    why = "cannot tell from the name of " + Printable(files[0]) + " what it holds; use --kind protocol or --kind level";
    return false;
  }
  kind = *found;
  return true;
}

// Reads a whole data file for export or diff.
bool ReadWhole(const std::string& path, Bytes& data, std::string& why) {
  DataFile d;
  bool ok = OpenData(d, path, false, why) && ReadData(d, data, why);
  CloseData(d);
  if (!ok) why = Printable(path) + ": " + why;
  return ok;
}

bool ReadText(const std::string& path, std::string& text, std::string& why) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) return Bad(why, Printable(path) + ": " + std::strerror(errno));
  text.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
  bool ok = !std::ferror(in);
  if (!ok) why = Printable(path) + ": " + std::strerror(errno);
  if (in != stdin) std::fclose(in);
  return ok;
}

bool WriteOut(std::FILE* to, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), to) == text.size() && std::fflush(to) == 0;
}

// The change lines of an import or a diff on the standard output.
int PrintLines(const std::vector<std::string>& lines, const Io& io) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!WriteOut(io.out, text)) return io.Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
  return kDone;
}

int Export(const Args& a, Kind kind, const Io& io) {
  const std::string& path = a.files[0];
  Bytes data;
  std::string why;
  if (!ReadWhole(path, data, why)) return io.Fail(why);
  std::string warning = SizeWarning(kind, static_cast<int64_t>(data.size()), path);
  if (!warning.empty()) std::fprintf(io.err, "vantrel-dat: warning: %s\n", warning.c_str());
  std::string text = ExportToml(kind, data, path);
  if (a.json) text = TomlToJson(text);
  if (a.output.empty()) {
    if (!WriteOut(io.out, text)) return io.Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
    return kDone;
  }
  std::FILE* to = std::fopen(a.output.c_str(), "wb");
  bool ok = to && WriteOut(to, text);
  int err = errno;
  if (to && std::fclose(to) != 0 && ok) ok = false, err = errno;
  if (!ok) return io.Fail(Printable(a.output) + ": " + std::strerror(err));
  return kDone;
}

int Import(const Args& a, Kind kind, const Io& io) {
  const std::string& source = a.files[0];
  const std::string& path = a.files[1];
  std::string text, why;
  if (!ReadText(source, text, why)) return io.Fail(why);
  std::vector<Entry> entries;
  std::vector<Error> errors = ParseText(kind, text, source, entries);
  for (const Error& e : errors)
    std::fprintf(io.err, "%s:%d:%d: %s\n", Printable(source).c_str(), e.line, e.column, e.message.c_str());
  if (!errors.empty())
    return io.Fail(std::to_string(errors.size()) + (errors.size() == 1 ? " error" : " errors") + " in " +
                   Printable(source) + "; " + Printable(path) + " was not changed");

  DataFile d;
  Bytes data;
  bool ok = OpenData(d, path, !a.dryRun, why) || d.missing;
  ok = ok && (d.missing || ReadData(d, data, why));
  if (!ok) {
    CloseData(d);
    return io.Fail(Printable(path) + ": " + why + "; nothing changed");
  }
  Plan plan = PlanImport(kind, data, entries);
  const std::vector<std::string> changes = DiffImages(kind, data, plan.image);
  if (a.dryRun || (plan.writes.empty() && !plan.truncate)) {
    CloseData(d);
    return PrintLines(changes, io);
  }
  if (d.missing) ok = CreateData(d, why);
  ok = ok && Unchanged(d, data, why);
  if (!ok) {
    CloseData(d);
    return io.Fail(Printable(path) + ": " + why + "; nothing changed");
  }
  ok = WritePlan(d, plan, why) && SyncData(d, why);
  CloseData(d);
  if (!ok) return io.Fail(Printable(path) + ": " + why + "; the import stopped there");
  return PrintLines(changes, io);
}

int Diff(const Args& a, Kind kind, const Io& io) {
  Bytes first, second;
  std::string why;
  if (!ReadWhole(a.files[0], first, why) || !ReadWhole(a.files[1], second, why)) return io.Fail(why);
  return PrintLines(DiffImages(kind, first, second), io);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Io io{out, err};
  Args a;
  std::string why;
  if (!ParseArgs(args, a, why)) return io.Usage(why);
  if (a.help) return WriteOut(out, kHelp) ? kDone : kFailed;
  if (a.version) return WriteOut(out, "vantrel-dat " + std::string(Version()) + "\n") ? kDone : kFailed;
  Kind kind;
  const std::vector<std::string> dataFiles =
      a.command == "import" ? std::vector<std::string>{a.files[1]} : a.files;
  if (!KindOf(a, dataFiles, kind, why)) return io.Usage(why);
  if (a.command == "export") return Export(a, kind, io);
  if (a.command == "import") return Import(a, kind, io);
  return Diff(a, kind, io);
}

}  // namespace vdat
