// What a page may call: one table shape for the program's commands and for the calls the webview
// host answers itself, and the dispatcher that runs a call from such a table.
#pragma once

#include <span>
#include <string_view>

#include "bridge/call.h"

namespace sarvex {

enum class Runs { at_once, as_task };

// What a command changes beyond the files it is given: `desktop`, the settings of the user's
// desktop (file associations), which a developer trying commands from the shell changes only
// when asked explicitly.
enum class Reaches { files, desktop };

// Where a command's body reads the large texts of its arguments that the transport left where it
// received them (SharedTexts): `copied` into its arguments before it runs, or `shared`, where they
// lie, through take_text_arg().
enum class Texts { copied, shared };

// One call a page may make. `name` is the whole name the page calls ("list_dir", "dialog.open");
// `args` the keys of its JSON argument object, for the command-line tool's help ("{}": none). The
// body decodes its own arguments, runs, and returns its result: the dispatcher sends the reply.
// A body that runs `at_once` runs on the caller's thread; one that runs `as_task` (it waits for a
// person, as a dialog does) on a worker thread of its own, which owns the call.
struct CommandEntry {
  std::string_view name;
  std::string_view args;
  Runs runs = Runs::at_once;
  CommandResult (*body)(CommandCall&) = nullptr;
  Reaches reaches = Reaches::files;
  Texts texts = Texts::copied;
};

// The program's ten commands, in the table's order.
std::span<const CommandEntry> program_commands();

// The entry named exactly `name`, or null.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Answers one call that passed the access check: runs its entry's body and sends the result. A
// name the table does not hold is answered "Command NAME not found".
void dispatch_command(std::span<const CommandEntry> table, CommandCall&& call);

}  // namespace sarvex
