#pragma once
// Opens a URL in the user's default browser through the platform's URL
// handler: on Windows the shell's handler through System32\rundll32.exe, on
// Linux xdg-open, on macOS open, each at its fixed system path. The handler
// is started directly (no shell), with its standard streams on the null
// device; a thread of its own waits for it and releases it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ground/failure.h"

namespace player {

// Success once the handler has started; the browser is not waited for.
// When xdg-open or open ends with a failure later (a machine without a
// browser), whenItFails is called on the thread that waited for it.
// rundll32's exit status tells nothing about the browser and is ignored.
outcome launch(std::string_view url, std::function<void()> whenItFails = {});

// Starts program (a full path) with exactly these arguments, standard
// streams on the null device and no other descriptor or handle passed on;
// a thread waits for it to end and releases it. When it ends other than with
// exit status 0, that thread calls whenItFails, if given.
outcome startDetached(const std::string& program, const std::vector<std::string>& arguments,
                      std::function<void()> whenItFails = {});

}  // namespace player
