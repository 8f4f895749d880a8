/*
 * Implements find-first / find-next over one directory. FindFirst splits the pattern at its last
 * separator. A wildcard-free name is looked up directly and yields a handle with no open
 * directory, so the next FindNext returns false. Otherwise a DIR stream is opened, and NextMatch
 * filters readdir entries through WildcardMatch and fills each result via Platform_StatAt.
 * FindClose releases either kind of handle.
 */
#include "platform/finddir.h"

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>

struct PlatformFind {
    DIR* dir = nullptr;  // null for a single-item listing
    std::string namePattern;
    // Set for "*" and "*.*", which skip the per-name wildcard test.
    bool matchAll = false;
};

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The name is cut to 255 bytes. A failed stat is ignored and leaves the zeroed fields from the
// memset, so an entry is still delivered.
bool FillEntry(int dirfd, const char* name, PlatformFindData* out) {
    std::memset(out, 0, sizeof(*out));
    size_t len = std::strlen(name);
    if (len >= sizeof(out->name)) len = sizeof(out->name) - 1;
    std::memcpy(out->name, name, len);
    out->name[len] = '\0';
    Platform_StatAt(dirfd, name, &out->stat);
    return true;
}

bool NextMatch(PlatformFind* find, PlatformFindData* out) {
    if (find->dir == nullptr) return false;
    for (;;) {
        // Entries arrive in readdir order, which is not sorted.
        struct dirent* e = readdir(find->dir);
        if (e == nullptr) return false;
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!find->matchAll && !Platform_WildcardMatch(find->namePattern.c_str(), name)) continue;
        return FillEntry(dirfd(find->dir), name, out);
    }
}

}  // namespace

bool Platform_WildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    // "*.*" is answered up front, so it matches even names with no dot.
    if (std::strcmp(pattern, "*.*") == 0) return true;
    // Iterative match with one backtrack point for the last "*": linear in the
    // pattern times the name at worst, never recursive.
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n != '\0') {
        // A "*" records where the pattern resumes and which name position it stands at; it first
        // tries matching zero bytes.
        if (*p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (*p != '\0' && (*p == '?' || std::tolower(static_cast<unsigned char>(*p)) ==
                                            std::tolower(static_cast<unsigned char>(*n)))) {
            ++p;
            ++n;
            continue;
        }
        // On a mismatch after a "*", the "*" absorbs one more name byte and the pattern resumes
        // after it. For "a*c" against "abc", "c" fails against "b", so n moves to "c" and matches.
        if (starP == nullptr) return false;
        p = starP;
        n = ++starN;
    }
    while (*p == '*') ++p;
    // Trailing "*"s were skipped, so "abc*" matches "abc". An empty pattern matches only an empty
    // name.
    return *p == '\0';
}

PlatformFind* Platform_FindFirst(const char* pattern, PlatformFindData* out) {
    if (pattern == nullptr || pattern[0] == '\0' || out == nullptr) return nullptr;
    std::string pat(pattern);
    size_t sep = std::string::npos;
    // The scan runs backwards to find the last separator, since only the final part may hold
    // wildcards.
    for (size_t i = pat.size(); i-- > 0;) {
        if (IsSep(pat[i])) {
            sep = i;
            break;
        }
    }
    std::string dirPart;
    std::string namePart;
    if (sep == std::string::npos) {
        dirPart = ".";
        namePart = pat;
    } else {
        // A separator at index 0 means the root, so "/x*" lists "/".
        dirPart = sep == 0 ? std::string("/") : pat.substr(0, sep);
        namePart = pat.substr(sep + 1);
    }
    // A pattern ending in a separator, or naming "." or "..", yields no listing.
    if (namePart.empty() || namePart == "." || namePart == "..") return nullptr;

    if (!HasWildcard(namePart)) {
        // The named item itself.
        std::string path = sep == std::string::npos ? pat : dirPart + "/" + namePart;
        PlatformStat st;
        if (!Platform_Stat(path.c_str(), &st)) return nullptr;
        auto* find = new (std::nothrow) PlatformFind;
        if (find == nullptr) return nullptr;
        std::memset(out, 0, sizeof(*out));
        size_t len = namePart.size() < sizeof(out->name) ? namePart.size() : sizeof(out->name) - 1;
        std::memcpy(out->name, namePart.data(), len);
        out->name[len] = '\0';
        out->stat = st;
        return find;
    }

    DIR* dir = opendir(dirPart.c_str());
    if (dir == nullptr) return nullptr;
    auto* find = new (std::nothrow) PlatformFind;
    if (find == nullptr) {
        closedir(dir);
        return nullptr;
    }
    find->dir = dir;
    find->namePattern = namePart;
    // The wildcard test is skipped for these two patterns; other patterns test each entry in
    // NextMatch.
    find->matchAll = namePart == "*.*" || namePart == "*";
    // An empty match result closes the stream and returns null, so a non-null handle always comes
    // with one delivered entry.
    if (!NextMatch(find, out)) {
        Platform_FindClose(find);
        return nullptr;
    }
    return find;
}

bool Platform_FindNext(PlatformFind* find, PlatformFindData* out) {
    if (find == nullptr || out == nullptr) return false;
    return NextMatch(find, out);
}

void Platform_FindClose(PlatformFind* find) {
    if (find == nullptr) return;
    if (find->dir != nullptr) closedir(find->dir);
    delete find;
}
