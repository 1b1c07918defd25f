// Where symbolic links lead: a program that replaces a file named through a
// link replaces the file the link names and keeps the link.
#pragma once

#include <string>

// The path that path leads to once every link at its end is followed (path
// itself when it is no link; the path of a missing file when a link leads
// nowhere). Links in the folders on the way stay as they are. False when
// the links go round in a circle or one cannot be read.
bool linkDestination(const std::string& path, std::string* destination);
