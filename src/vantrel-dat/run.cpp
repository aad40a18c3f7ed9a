// SPDX-License-Identifier: MIT
// The command line of vantrel-dat: one table of commands (export, import,
// edit, check, diff, restore, backups, help), their options, and the
// commands but edit.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "shared/backup.h"
#include "vantrel-dat/vdat.h"

namespace vdat {

namespace {

// Sets the reason of a refusal; false.
bool Bad(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

// The flush is part of the test: stdio may hold the bytes in its buffer, so a full disk or closed
// pipe can show only when they are pushed out. Without it a lost output would still end with
// status 0.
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

// An export over an existing text of its kind: the text is updated in
// place (UpdateText), so that it keeps the operator's comments and layout;
// text is the export of data, updated or new.
// A text that does not read as one of the kind is left alone: overwriting it
// would lose what the operator wrote, so only --fresh does.
bool UpdateOver(Kind kind, const std::string& path, const Bytes& data, const std::string& name, std::string& text,
                const Io& io) {
  // A missing OUT, or one that is no regular file (a device, a FIFO), is
  // written to as before.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    text = ExportToml(kind, data, name);
    return true;
  }
  std::string old, why;
  if (!ReadText(path, old, why)) {
    io.Fail(why);
    return false;
  }
  std::string updated;
  const std::vector<Error> errors = UpdateText(kind, old, data, name, path, updated);
  PrintErrors(errors, path, 0, io);
  if (errors.empty()) {
    text = std::move(updated);
    return true;
  }
  io.Fail(Printable(path) + " was not changed: it is not a " + LayoutOf(kind).file +
          " text that an export can update in place (--fresh writes a new text over it)");
  return false;
}

int Export(const Args& a, const Io& io) {
  const std::string& path = a.files[0];
  Kind kind;
  std::string why;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  Bytes data;
  if (!ReadWhole(path, data, why)) return io.Fail(why);
  std::string warning = SizeWarning(kind, static_cast<int64_t>(data.size()), path);
  if (!warning.empty()) std::fprintf(io.err, "vantrel-dat: warning: %s\n", warning.c_str());
  // The text over an existing one is made by UpdateOver.
  std::string text;
  if (a.json) text = ExportJson(kind, data);
  else if (a.output.empty() || a.output == "-" || a.fresh) text = ExportToml(kind, data, path);
  if (a.output.empty() || a.output == "-") {
    if (!WriteOut(io.out, text)) return io.Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
    return kDone;
  }
  if (SameFile(a.output, path))
    return io.Fail(Printable(a.output) + " is " + Printable(path) + " itself; nothing written");
  if (!a.json && !a.fresh && !UpdateOver(kind, a.output, data, path, text, io)) return kFailed;
  if (!WriteTextFile(a.output, text, why)) return io.Fail(why);
  return kDone;
}

int Import(const Args& a, const Io& io) {
  const std::string& source = a.files[0];
  const std::string& path = a.files[1];
  Kind kind;
  std::string text, why;
  if (!KindOf(a, {path}, kind, why)) return io.Usage(why);
  if (!ReadText(source, text, why)) return io.Fail(why);
  std::vector<Entry> entries;
  if (size_t errors = CheckText(kind, text, source, entries, io); errors > 0)
    return io.Fail(std::to_string(errors) + (errors == 1 ? " error" : " errors") + " in " + Printable(source) + "; " +
                   Printable(path) + " was not changed");
  std::string().swap(text);  // the entries hold what it says

  DataFile d;
  Bytes data;
  bool ok = OpenData(d, path, !a.dryRun, why) || d.missing;
  ok = ok && (d.missing || ReadData(d, data, why));
  if (!ok) {
    CloseData(d);
    return io.Fail(Printable(path) + ": " + why + "; nothing changed");
  }
  if (ChangesNothing(kind, data, entries)) {
    CloseData(d);
    return Report({}, a.dryRun, io);
  }
  Plan plan = PlanImport(kind, data, entries);
  const std::vector<Change> changes = Changes(kind, data, plan.image);
  if (int64_t removed = Removed(changes); removed > 0 && !a.allowRemove) {
    CloseData(d);
    return io.Fail(Printable(source) + " would remove " + std::to_string(removed) +
                   (removed == 1 ? " record" : " records") + " from " + Printable(path) +
                   "; nothing changed (give --allow-remove to remove them)");
  }
  if (a.dryRun || (plan.writes.empty() && !plan.truncate)) {
    CloseData(d);
    return Report(changes, a.dryRun, io);
  }
  ok = WriteImport(d, data, plan, why);
  CloseData(d);
  if (!ok) return io.Fail(Printable(path) + ": " + why);
  return Report(changes, false, io);
}

int Check(const Args& a, const Io& io) {
  const std::string& source = a.files[0];
  if (IsDataName(source)) return CheckData(a, io);
  std::string text, why;
  if (!ReadText(source, text, why)) return io.Fail(why);
  bool readable = true;
  std::optional<Kind> kind = a.kind;
  std::vector<Entry> entries;
  std::vector<Error> found = ParseTextOfKind(kind, readable, text, source, entries);
  if (!kind && readable)
    return io.Fail(Printable(source) + " holds neither [[protocol]] nor [[level]] tables alone; give --kind");
  // A text that does not read as TOML has the same error for both kinds.
  found = WithEmptyText(kind.value_or(Kind::Protocol), std::move(found), entries);
  PrintErrors(found, source, 0, io);
  const size_t errors = found.size();
  if (errors > 0)
    return io.Fail(std::to_string(errors) + (errors == 1 ? " error" : " errors") + " in " + Printable(source));
  const Layout& l = LayoutOf(*kind);
  std::fprintf(io.out, "%s: %zu %s %s, no errors\n", Printable(source).c_str(), entries.size(), l.table,
               entries.size() == 1 ? "record" : "records");
  return std::fflush(io.out) == 0 ? kDone : kFailed;
}

// Same, different, trouble: 0, 1, 2, as diff and cmp answer.
int Diff(const Args& a, const Io& io) {
  Kind kind;
  Bytes first, second;
  std::string why;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  if (!ReadWhole(a.files[0], first, why) || !ReadWhole(a.files[1], second, why)) {
    // The status from Fail is dropped on purpose: it is 1, which for a diff means "different".
    // Trouble must answer 2, here and when the output cannot be written.
    io.Fail(why);
    return kUsage;
  }
  const std::vector<std::string> lines = DiffImages(kind, first, second);
  if (PrintLines(lines, io) != kDone) return kUsage;
  return lines.empty() ? kDone : kFailed;
}

int Restore(const Args& a, const Io& io) {
  Kind kind;
  std::string why;
  if (!KindOf(a, {a.files[0]}, kind, why)) return io.Usage(why);
  std::vector<std::string> lines;
  if (!RestoreBackup(kind, a.files[0], a.files.size() > 1 ? a.files[1] : "", a.allowRemove, lines, why)) return io.Fail(why);
  return PrintLines(lines, io);
}

int Backups(const Args& a, const Io& io) {
  Kind kind;
  std::string why;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  std::vector<std::string> lines;
  if (!ListBackups(kind, a.files[0], lines, why)) return io.Fail(why);
  return PrintLines(lines, io);
}

// Declared ahead because the table names Help, and Help in turn reads the table through Find and
// WholeHelp.
int Help(const Args& a, const Io& io);

// The options of every command, in the order help lists them.
const std::vector<OptionInfo> kOptions = {
    {"output", 'o', "FILE", kOptOut,
     "write to FILE (\"-\": standard output) through a temporary\n"
     "file renamed over it; a FILE that holds a text of the kind\n"
     "keeps its comments and layout and takes the new values"},
    {"fresh", 0, nullptr, kOptFresh, "write the FILE of --output anew"},
    {"json", 0, nullptr, kOptJson, "the same records as JSON"},
    {"dry-run", 0, nullptr, kOptDryRun, "list the changes and write nothing"},
    {"allow-remove", 0, nullptr, kOptAllowRemove,
     "remove the records the text leaves out (restore: put back a\nbackup that is no whole table or holds fewer records)"},
    {"kind", 0, "KIND", kOptAll, "protocol or level, for a file not named protocol.dat\nor levels.dat"},
    {"help", 'h', nullptr, kOptAll, "what the command does and its options"},
    {"version", 0, nullptr, kOptAll, "the version of vantrel-dat", true},
};

bool Takes(const Command& c, const OptionInfo& o) { return !o.global && (o.bit == kOptAll || (c.options & o.bit)); }

const Command kCommands[] = {
    {"export", "FILE.dat",
     "write every record of FILE.dat as TOML, to standard output or, with -o,\n"
     "through a temporary file renamed over FILE (never FILE.dat itself); a\n"
     "FILE that holds a text of the kind keeps its comments and layout and\n"
     "takes the new values",
     1, kOptOut | kOptFresh | kOptJson, Export},
    {"import", "IN.toml FILE.dat",
     "check all of IN.toml (\"-\": standard input), then change the fields of\n"
     "FILE.dat whose values differ; nothing changes when IN.toml has an error,\n"
     "holds no record, or leaves protocols out without --allow-remove",
     2, kOptDryRun | kOptAllowRemove, Import},
    {"edit", "FILE.dat",
     "open FILE.dat as text in $VISUAL, $EDITOR or editor (vi), then import\n"
     "it as import does; on a terminal a text with errors can be edited again",
     1, kOptAllowRemove, EditCommand},
    {"check", "IN.toml|FILE.dat",
     "check IN.toml alone, as an import would (the kind from --kind or its\n"
     "tables); status 0 when it would import. FILE.dat (a name ending in .dat):\n"
     "check the data file's records, and each protocol's upload and download\n"
     "program (looked up as the board would run it, never run); status 0 when\n"
     "nothing is wrong",
     1, 0, Check},
    {"copy", "levels.dat FROM TO...",
     "copy level FROM, all of its fields byte for byte, onto each level TO,\n"
     "under the import's lock, change check and backup; FROM stays as it is",
     1, 0, CopyCommand, size_t{1} << 20},
    {"diff", "A.dat B.dat",
     "list the fields that differ between two files of one kind; status 0\n"
     "the same, 1 different, 2 trouble",
     2, 0, Diff},
    {"restore", "FILE.dat [N]",
     "put backup N of FILE.dat (FILE.dat.~N~; the newest unless N is given)\n"
     "back in its place, under the import's lock and change check; the file\n"
     "as it is now is backed up first, so a restore can be undone too; a\n"
     "backup that is no whole table or has fewer records needs --allow-remove",
     1, kOptAllowRemove, Restore, 1},
    {"backups", "FILE.dat",
     "list the backups of FILE.dat: when each was made, and what a restore\n"
     "of it would change",
     1, 0, Backups},
    {"help", "[COMMAND]", "this text, or what one command does", 0, 0, Help},
};

// Null for an unknown or empty name. The pointer is into the static table, so it stays valid for
// the whole run.
const Command* Find(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// "-o, --output FILE" or "--json".
std::string OptionForm(const OptionInfo& o) {
  std::string form = o.letter ? std::string("-") + o.letter + ", --" + o.name : std::string("--") + o.name;
  return o.value ? form + " " + o.value : form;
}

// The usage line after "vantrel-dat ": the arguments, then each option the
// command takes but --help.
std::string UsageOf(const Command& c) {
  std::string out = std::string(c.name) + " " + c.usage;
  if (c.run == Help) return out;
  for (const OptionInfo& o : kOptions)
    if (Takes(c, o) && std::strcmp(o.name, "help") != 0) {
      out += o.letter ? std::string(" [-") + o.letter : std::string(" [--") + o.name;
      out += o.value ? std::string(" ") + o.value + "]" : "]";
    }
  return out;
}

// Each line of text, indented by two.
std::string Indented(const std::string& text) {
  std::string out;
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out += "  " + text.substr(at, nl - at) + "\n";
    at = nl + 1;
  }
  return out;
}

// The options that take pass, each with what it does.
std::string OptionList(bool (*take)(const Command*, const OptionInfo&), const Command* c) {
  size_t width = 0;
  for (const OptionInfo& o : kOptions)
    if (take(c, o)) width = std::max(width, OptionForm(o).size());
  std::string out;
  for (const OptionInfo& o : kOptions) {
    if (!take(c, o)) continue;
    std::string form = OptionForm(o);
    std::string about = o.about;
    for (size_t nl = 0; (nl = about.find('\n', nl)) != std::string::npos; nl += width + 5)
      about.replace(nl, 1, std::string(1, '\n').append(width + 4, ' '));
    out += "  " + form + std::string(width - form.size() + 2, ' ') + about + "\n";
  }
  return out;
}

std::string CommandHelp(const Command& c) {
  std::string out = "Usage: vantrel-dat " + UsageOf(c) + "\n\n" + Indented(c.about);
  if (c.run != Help) out += "\n" + OptionList([](const Command* k, const OptionInfo& o) { return Takes(*k, o); }, &c);
  return out;
}

std::string WholeHelp() {
  std::string out;
  for (const Command& c : kCommands)
    out += std::string(out.empty() ? "Usage: " : "       ") + "vantrel-dat " + UsageOf(c) + "\n";
  out += "       vantrel-dat --help | -h | --version\n"
         "\n"
         "The board's protocol.dat and levels.dat as TOML text, and back.\n"
         "\n";
  for (const Command& c : kCommands) out += std::string(c.name) + "\n" + Indented(c.about);
  out += "\nOptions (a value also after \"=\": --kind=level, -o=FILE; \"--\" ends them):\n" +
         OptionList([](const Command*, const OptionInfo&) { return true; }, nullptr);
  out +=
      "\n"
      "Exit status: 0 done, 1 an error in the input or the files, 2 a usage\n"
      "error, 3 the file was changed but the VANTREL_ON_CHANGE command failed;\n"
      "diff: 0 the same, 1 different, 2 trouble (a file that cannot be read, a\n"
      "usage error). More in man vantrel-dat.\n";
  return out;
}

int Help(const Args& a, const Io& io) {
  // Help checks its own count, because ParseArgs exempts it from the file counts of the table.
  if (a.files.size() > 1) return io.Usage("help takes one command");
  std::string text = WholeHelp();
  if (!a.files.empty()) {
    const Command* c = Find(a.files[0]);
    if (!c) return io.Usage("no command '" + Printable(a.files[0]) + "'");
    text = CommandHelp(*c);
  }
  return WriteOut(io.out, text) ? kDone : kFailed;
}

// The match is exact, and kind keeps its old value when the text is neither word.
bool ParseKind(const std::string& text, std::optional<Kind>& kind) {
  if (text == "protocol") kind = Kind::Protocol;
  else if (text == "level") kind = Kind::Level;
  else return false;
  return true;
}

// The option an argument names ("-o", "--output", "--output=FILE",
// "-o=FILE"), with the value given after "=" in value; null for none.
const OptionInfo* OptionOf(const std::string& arg, std::optional<std::string>& value) {
  const size_t eq = arg.find('=');
  const std::string word = arg.substr(0, eq);
  if (eq != std::string::npos) value = arg.substr(eq + 1);
  for (const OptionInfo& o : kOptions)
    if (word == std::string("--") + o.name || (o.letter && word == std::string("-") + o.letter)) return &o;
  return nullptr;
}

// False with the message in why for a usage error.
bool ParseArgs(const std::vector<std::string>& args, Args& a, std::string& why) {
  unsigned given = 0;
  std::vector<std::string> typed(8 * sizeof given);  // each given option as it was typed
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (options && s == "--") {
      options = false;
      continue;
    }
    if (!options || s.size() < 2 || s[0] != '-') {
      (a.command.empty() ? a.command : a.files.emplace_back()) = s;
      continue;
    }
    std::optional<std::string> value;
    const OptionInfo* o = OptionOf(s, value);
    if (!o) {
      std::vector<std::string> names;
      for (const OptionInfo& k : kOptions) names.push_back(k.name);
      const std::string word = s.substr(0, s.find('='));
      const std::string near = word.size() > 2 ? Nearest(word.substr(word.find_first_not_of('-')), names) : "";
      return Bad(why, "unknown option '" + Printable(s) + "'" + (near.empty() ? "" : " (did you mean '--" + near + "'?)"));
    }
    const std::string form = s.substr(0, s.find('='));
    if (o->value && !value) {
      if (i + 1 >= args.size()) {
        if (o->bit == kOptOut) return Bad(why, form + " needs a file name");
        return Bad(why, form + " needs protocol or level");
      }
      value = args[++i];
    }
    if (!o->value && value) return Bad(why, form + " takes no value");
    if (o->bit != kOptAll) {
      given |= o->bit;
      for (size_t b = 0; b < typed.size(); ++b)
        if (o->bit == 1u << b && typed[b].empty()) typed[b] = form;
    }
    const std::string name = o->name;
    if (name == "help") a.help = true;
    else if (name == "version") a.version = true;
    else if (name == "json") a.json = true;
    else if (name == "dry-run") a.dryRun = true;
    else if (name == "allow-remove") a.allowRemove = true;
    else if (name == "fresh") a.fresh = true;
    else if (name == "output") {
      if (value->empty()) return Bad(why, form + " needs a file name");
      a.output = *value;
    } else if (name == "kind" && !ParseKind(*value, a.kind)) {
      return Bad(why, form + " is protocol or level, not '" + Printable(*value) + "'");
    }
  }
  if (a.help || a.version) return true;
  const Command* c = Find(a.command);
  if (!c) {
    if (a.command.empty()) return Bad(why, "no command given");
    std::vector<std::string> names;
    for (const Command& k : kCommands) names.push_back(k.name);
    const std::string near = Nearest(a.command, names);
    return Bad(why, "unknown command '" + Printable(a.command) + "'" +
                        (near.empty() ? "" : " (did you mean '" + near + "'?)"));
  }
  if (c->run != Help && (a.files.size() < c->files || a.files.size() > c->files + c->optionalFiles))
    return Bad(why, a.command + " takes " + (c->files == 1 ? "one file" : "two files") +
                        (c->optionalFiles ? " and an optional backup number" : ""));
  for (size_t b = 0; b < typed.size(); ++b)
    if ((given & (1u << b)) && !(c->options & (1u << b))) return Bad(why, typed[b] + " does not go with " + a.command);
  return true;
}

}  // namespace

const std::vector<OptionInfo>& Options() { return kOptions; }

std::vector<std::string> OptionWords(const std::string& command) {
  std::vector<std::string> words;
  const Command* c = Find(command);
  if (!c || c->run == Help) return words;
  for (const OptionInfo& o : kOptions)
    if (Takes(*c, o)) {
      if (o.letter) words.push_back(std::string("-") + o.letter);
      words.push_back(std::string("--") + o.name);
    }
  return words;
}

// Returns the status as well, so that a command can report and leave in one statement.
int Io::Fail(const std::string& message) const {
  std::fprintf(err, "vantrel-dat: %s\n", message.c_str());
  return kFailed;
}

int Io::Usage(const std::string& message) const {
  std::fprintf(err, "vantrel-dat: %s\nTry 'vantrel-dat --help'.\n", message.c_str());
  return kUsage;
}

// Needs at least one name in files, as the last message uses the first. One telling name is
// enough: a diff of protocol.dat with a file of another name takes both as protocol.
bool KindOf(const Args& a, const std::vector<std::string>& files, Kind& kind, std::string& why) {
  if (a.kind) {
    kind = *a.kind;
    return true;
  }
  std::optional<Kind> found;
  for (const std::string& f : files) {
    std::optional<Kind> k = KindOfName(f);
    // Of the calls in this file only Diff's can pass two names, hence the wording.
    if (k && found && *k != *found) return Bad(why, "diff compares two files of one kind");
    if (k) found = k;
  }
  if (!found)
    return Bad(why, "cannot tell from the name of " + Printable(files[0]) +
                        " what it holds; use --kind protocol or --kind level");
  kind = *found;
  return true;
}

// The most bytes a text may hold: far above any board's text (all 255
// levels are about 90 KB), and a stop for /dev/zero or a wrong file.
constexpr size_t kMaxText = size_t{64} << 20;

bool ReadText(const std::string& path, std::string& text, std::string& why) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) return Bad(why, Printable(path) + ": " + std::strerror(errno));
  text.clear();
  // A regular file is read into one allocation of its size.
  struct stat st;
  if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, kMaxText + 1)));
  char buf[65536];
  size_t n;
  bool tooLarge = false;
  while (!tooLarge && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    text.append(buf, n);
    tooLarge = text.size() > kMaxText;
  }
  bool ok = !tooLarge && !std::ferror(in);
  if (tooLarge) why = Printable(path) + ": larger than 64 MiB, the most a text may hold";
  else if (!ok) why = Printable(path) + ": " + std::strerror(errno);
  if (in != stdin) std::fclose(in);
  return ok;
}

std::vector<Error> WithEmptyText(Kind kind, std::vector<Error> errors, const std::vector<Entry>& entries) {
  // An empty text is most often a failed export piped in or a file cut to
  // nothing: it would remove every protocol.
  if (errors.empty() && entries.empty())
    errors.push_back({1, 1, std::string("no [[") + LayoutOf(kind).table + "]] table (an empty text is never imported)"});
  return errors;
}

std::vector<Error> CheckErrors(Kind kind, const std::string& text, const std::string& source,
                               std::vector<Entry>& entries) {
  return WithEmptyText(kind, ParseText(kind, text, source, entries), entries);
}

// lineShift is added to each line number, for a text whose lines are counted from another place
// than the one the reader sees; columns stay as they are.
void PrintErrors(const std::vector<Error>& errors, const std::string& source, int lineShift, const Io& io) {
  for (const Error& e : errors)
    std::fprintf(io.err, "%s:%d:%d: %s\n", Printable(source).c_str(), e.line + lineShift, e.column,
                 e.message.c_str());
}

// Prints every error and returns how many there were. Entries may be used only when that is 0:
// ParseText empties the list on any error.
size_t CheckText(Kind kind, const std::string& text, const std::string& source, std::vector<Entry>& entries,
                 const Io& io) {
  std::vector<Error> errors = CheckErrors(kind, text, source, entries);
  PrintErrors(errors, source, 0, io);
  return errors.size();
}

bool ReadWhole(const std::string& path, Bytes& data, std::string& why) {
  DataFile d;
  // d.missing is not looked at, so a failed open stays a failure here, while Import goes on with
  // an empty file. CloseData follows in either case.
  bool ok = OpenData(d, path, false, why) && ReadData(d, data, why);
  CloseData(d);
  if (!ok) why = Printable(path) + ": " + why;
  return ok;
}

int64_t Removed(const std::vector<Change>& changes) {
  int64_t removed = 0;
  for (const Change& c : changes) removed += c.what == Change::What::Removed;
  return removed;
}

bool WriteImport(DataFile& d, const Bytes& read, const Plan& plan, std::string& why, const char* command) {
  if (d.missing && !CreateData(d, why)) return Bad(why, why + "; nothing changed");
  if (!Unchanged(d, read, why)) return Bad(why, why + "; nothing changed");
  if (!backup::Make(d.f.fd, d.path, why)) return Bad(why, backup::Refused(why));
  NoteChanged(d.path);
  if (!WritePlan(d, plan, why) || !SyncData(d, why)) return Bad(why, why + "; the " + command + " stopped there");
  return true;
}

int Report(const std::vector<Change>& changes, bool dryRun, const Io& io) {
  std::vector<std::string> lines;
  for (const Change& c : changes) lines.push_back(c.line);
  int status = PrintLines(lines, io);
  // The summary goes to the error stream, so standard output holds the change lines alone. It is
  // printed even when there are none, or when they could not be written.
  std::fprintf(io.err, "vantrel-dat: %s%s\n", Summary(changes).c_str(), dryRun ? " (dry run: nothing was written)" : "");
  return status;
}

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Io io{out, err};
  backup::NewRun();
  Args a;
  std::string why;
  if (!ParseArgs(args, a, why)) return io.Usage(why);
  if (a.version) return WriteOut(out, "vantrel-dat (vantrel-console-tools) " VANTREL_VERSION "\n") ? kDone : kFailed;
  if (a.help) {
    const Command* c = Find(a.command);
    return WriteOut(out, c && c->run != Help ? CommandHelp(*c) : WholeHelp()) ? kDone : kFailed;
  }
  ForgetChanged();
  return AfterCommand(Find(a.command)->run(a, io), io);
}

}  // namespace vdat
