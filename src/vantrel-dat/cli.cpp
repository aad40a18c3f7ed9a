// SPDX-License-Identifier: MIT
// The command line of vantrel-dat: one table of commands (export, import,
// edit, check, copy, diff, restore, backups, help) and one of their options,
// from which the parsing, the help and the completion's option list are
// made; Run() parses and dispatches.
#include <algorithm>
#include <cstring>
#include <string>

#include "shared/backup.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/commands.h"
#include "vantrel-dat/hook.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/steps.h"
#include "vantrel-dat/text.h"

namespace vdat {

namespace {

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
     1, kOptOut | kOptFresh | kOptJson, ExportCommand},
    {"import", "IN.toml FILE.dat",
     "check all of IN.toml (\"-\": standard input), then change the fields of\n"
     "FILE.dat whose values differ; nothing changes when IN.toml has an error,\n"
     "holds no record, or leaves protocols out without --allow-remove",
     2, kOptDryRun | kOptAllowRemove, ImportCommand},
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
     1, 0, CheckCommand},
    {"copy", "levels.dat FROM TO...",
     "copy level FROM, all of its fields byte for byte, onto each level TO,\n"
     "under the import's lock, change check and backup; FROM stays as it is",
     1, 0, CopyCommand, size_t{1} << 20},
    {"diff", "A.dat B.dat",
     "list the fields that differ between two files of one kind; status 0\n"
     "the same, 1 different, 2 trouble",
     2, 0, DiffCommand},
    {"restore", "FILE.dat [N]",
     "put backup N of FILE.dat (FILE.dat.~N~; the newest unless N is given)\n"
     "back in its place, under the import's lock and change check; the file\n"
     "as it is now is backed up first, so a restore can be undone too; a\n"
     "backup that is no whole table or has fewer records needs --allow-remove",
     1, kOptAllowRemove, RestoreCommand, 1},
    {"backups", "FILE.dat",
     "list the backups of FILE.dat: when each was made, and what a restore\n"
     "of it would change",
     1, 0, BackupsCommand},
    {"help", "[COMMAND]", "this text, or what one command does", 0, 0, Help},
};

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
  if (a.files.size() > 1) return io.Usage("help takes one command");
  std::string text = WholeHelp();
  if (!a.files.empty()) {
    const Command* c = Find(a.files[0]);
    if (!c) return io.Usage("no command '" + Printable(a.files[0]) + "'");
    text = CommandHelp(*c);
  }
  return WriteOut(io.out, text) ? kDone : kFailed;
}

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

int Io::Fail(const std::string& message) const {
  std::fprintf(err, "vantrel-dat: %s\n", message.c_str());
  return kFailed;
}

int Io::Usage(const std::string& message) const {
  std::fprintf(err, "vantrel-dat: %s\nTry 'vantrel-dat --help'.\n", message.c_str());
  return kUsage;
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
