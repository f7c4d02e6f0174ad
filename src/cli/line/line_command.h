#pragma once

class CommandRun;

namespace line_command {

// How long a board has, after its APPLY, to come back running the image's version, unless
// --wait says otherwise.
constexpr int DEFAULT_WAIT_SECONDS = 60;

// line: every file checked at the start (the image, the template, the inventory, the report),
// then boards served as they come until Ctrl-C (ProductionLine).
int run(CommandRun &run);

} // namespace line_command
