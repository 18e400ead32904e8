// One job of the Linux program: the worker started, its run log printed as it
// happens (oldest first) with a progress line on stderr, Ctrl-C and its kin
// taken while it runs, and the exit status it earns.
#pragma once

#include <memory>
#include <string>

#include "app/cli_arguments.h"
#include "platform/file.h"
#include "settings/password_check.h"
#include "settings/settings.h"

namespace cli {

constexpr int kExitClean = 0;
constexpr int kExitTrouble = 1;
constexpr int kExitUsage = 2;

// The format the files of this run are written in: --format, else Sealed.
OutputFormat FormatOf(const Arguments& args, const Settings& settings);

// Runs the job the arguments ask for (their targets absolute) under password;
// passwordFile is never one of its targets; sealedKey is what the password
// check derived (may be null). Its exit status: 0 when everything asked was
// done, 1 when something was not (a stop that cut it short too), 2 when the
// job was refused or could not start.
int RunJob(const Arguments& args, const Settings& settings, const std::string& password,
           const platform::FileIdentity& passwordFile, std::shared_ptr<const PasswordKey> sealedKey = nullptr);

}  // namespace cli
