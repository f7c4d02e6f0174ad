#pragma once

class CommandRun;

namespace flash_command {

// flash IMAGE: the upload as the window runs it, on every device at once; with --wait, the
// proof that the device came back running the image's version.
int run(CommandRun &run);

} // namespace flash_command
