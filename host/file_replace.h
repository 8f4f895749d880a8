// Files replaced only once their new content is complete: the bytes go to a
// temporary file beside the target ("." + name + "." + a unique tag +
// ".part", in the same folder, so a rename can put it in place), which takes
// the target's place at the end; a failed write removes it and leaves the
// target as it was. The download routes and image saving use this.
#pragma once

class HostSystem;

// A temporary name beside `path` (malloc; null when memory runs out or the
// path names no file, e.g. ends with "/").
char* HostFile_TempName(const char* path);

// Puts the finished temporary file `temp` in place of `target`: renamed when
// the host keeps plain files, else copied through the host's callbacks and
// then removed. False when it could not be placed (the temporary file is then
// still there for the caller to remove).
bool HostFile_PlaceTemp(HostSystem* host, const char* temp, const char* target);
