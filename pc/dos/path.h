// DOS paths on the host.
//
// A DOS path uses "\" (or "/") as separator. A drive letter X maps to the
// host directory named by the environment variable MOLVAN_DRIVE_X; a path
// without drive letter stands for the host path it spells with "\" read as
// "/" (relative paths are relative to the current directory). Each name
// along the path is matched without regard to case, as on DOS, so a board
// copied from DOS works whatever case its files were given; a name that
// does not exist yet keeps the case it was given.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// The host path for a DOS path. Fails (returns false, with error 3, path not
// found) only for a drive letter that has no MOLVAN_DRIVE_ mapping; a
// missing file or directory is for the caller's open to find.
bool HostPath(std::string_view dosPath, std::string& hostPath, int* error = nullptr);

// Convenience form: the host path, or an empty string on failure.
std::string HostPath(std::string_view dosPath);
// HostPath made absolute: a relative path is taken from the current
// directory ("." is the directory itself). Empty on failure.
std::string AbsoluteHostPath(std::string_view dosPath);

}  // namespace pc
