#include "jobs/job_request.h"

#include "platform/path.h"
#include "platform/system.h"

WorkerPaths CurrentWorkerPaths() {
  WorkerPaths paths;
  paths.programPath = platform::ProgramPath();
  const size_t sep = platform::FindLastSeparator(paths.programPath);
  paths.programFolder = sep == std::string::npos ? std::string() : paths.programPath.substr(0, sep);
  paths.systemFolder = platform::SystemFolder();
  paths.windowsFolder = platform::WindowsFolder();
  const size_t first = paths.systemFolder.find(platform::PathSeparator());
  paths.systemDrive = first == std::string::npos ? paths.systemFolder : paths.systemFolder.substr(0, first);
  paths.dataFolder = platform::ProgramDataFolder();
  return paths;
}

JobRequest JobRequestFrom(const Settings& settings, int32_t mode, const std::string& password) {
  JobRequest request;
  request.mode = mode;
  request.password = password;
  request.zero = settings.Zero != 0;
  request.rand = settings.Rand != 0;
  request.writeReadOnly = settings.WriteReadOnly != 0;
  request.verify = settings.Verify != 0;
  request.format = settings.Sealed ? OutputFormat::Sealed : OutputFormat::Classic;
  return request;
}
