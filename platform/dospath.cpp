#include "platform/dospath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

namespace plat {
namespace {

bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool has_upper(std::string_view s) {
    for (char c : s)
        if (std::isupper(static_cast<unsigned char>(c))) return true;
    return false;
}
bool has_lower(std::string_view s) {
    for (char c : s)
        if (std::islower(static_cast<unsigned char>(c))) return true;
    return false;
}
std::string lowered(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}
std::string_view stem_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// What one pass over a directory tells about a name: its spelling there in
// another case, or else how a new file of that name is to be spelled.
struct Lookup {
    bool found = false;
    std::string variant;  // the entry spelled like name in another case
    std::string sibling;  // an entry with the same stem (MAIL.SDA ~ mail.shd)
    bool lower_folder = false;
    bool names_with_letters = false;
};

Lookup look_up(const std::string& dir, const std::string& name) {
    Lookup r;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return r;
    const std::string_view stem = stem_of(name);
    bool upper_seen = false, lower_seen = false;
    while (dirent* e = ::readdir(d.get())) {
        const std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            r.found = true;
            r.variant = e->d_name;
            return r;
        }
        const std::string_view estem = stem_of(entry);
        if (r.sibling.empty() && estem.size() == stem.size() &&
            ::strncasecmp(estem.data(), stem.data(), stem.size()) == 0)
            r.sibling = e->d_name;
        upper_seen = upper_seen || has_upper(entry);
        lower_seen = lower_seen || has_lower(entry);
    }
    r.lower_folder = lower_seen && !upper_seen;
    r.names_with_letters = lower_seen || upper_seen;
    return r;
}

// The spelling of a new file in a folder of the host, which may spell its
// names its own way: beside a file of the same stem, that stem as spelled
// there and the extension in the case of its extension (next to mail.shd,
// MAIL.SDA is mail.sda); in a folder whose names are all lower case, lower
// case; otherwise as given.
std::string new_name(const Lookup& r, const std::string& name) {
    if (!r.sibling.empty()) {
        const std::string_view sstem = stem_of(r.sibling), stem = stem_of(name);
        const std::string_view sext = std::string_view(r.sibling).substr(sstem.size());
        std::string ext = name.substr(stem.size());
        if (has_lower(sext) && !has_upper(sext)) ext = lowered(ext);
        else if (has_upper(sext) && !has_lower(sext))
            for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return std::string(sstem) + ext;
    }
    return r.lower_folder ? lowered(name) : name;
}

// The path with its empty components dropped ("a//b" is "a/b"), as the
// component-by-component resolution below spells it.
std::string collapsed(const std::string& p) {
    std::string r;
    r.reserve(p.size());
    for (char c : p)
        if (c != '/' || r.empty() || r.back() != '/') r += c;
    return r;
}

// Resolves the components of a slash-separated path one by one.
std::string resolve_each(std::string p) {
    std::string result;
    size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        result = "/";
        i = 1;
    }
    bool resolving = true;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            std::string dir = result;
            std::string candidate = result + comp;
            if (resolving && comp != "." && comp != ".." && !exists(candidate)) {
                const Lookup found = look_up(dir, comp);
                if (found.found) {
                    candidate = result + found.variant;
                } else {
                    resolving = false;
                }
            }
            result = candidate;
            if (j < p.size()) result += '/';
        } else if (j < p.size() && !result.empty() && result.back() != '/') {
            result += '/';
        }
        i = j + 1;
    }
    return result;
}

// The folders this thread found spelled in another case than asked
// ("DATA/" on disk as "data/"), newest last. A name in such a folder is
// looked for there at once, while the folder as spelled does not exist:
// two calls instead of a directory read per component. (Only a folder
// spelled in several cases at once, which is ambiguous anyway, could be
// resolved otherwise by a new look-up.)
struct KnownFolder {
    std::string spelled, found;
};
constexpr size_t kKnownFolders = 16;
thread_local std::vector<KnownFolder> t_known;

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path of direct (collapsed) in the folder found for its folder
// before, when there is one and the folder as spelled does not exist.
bool known_path(const std::string& direct, std::string* path) {
    const std::string dir = folder_of(direct);
    if (dir.empty()) return false;
    for (auto k = t_known.rbegin(); k != t_known.rend(); ++k) {
        if (k->spelled != dir) continue;
        struct stat st;
        if (::lstat(dir.c_str(), &st) == 0 || errno != ENOENT) return false;
        *path = k->found + direct.substr(dir.size());
        return true;
    }
    return false;
}

// Keeps the folder a look-up found for direct's folder, when it differs
// from the spelling and exists.
void remember_folder(const std::string& direct, const std::string& resolved) {
    const std::string dir = folder_of(direct), found = folder_of(resolved);
    if (dir.empty() || found == dir) return;
    struct stat st;
    if (::stat(found.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    for (auto k = t_known.begin(); k != t_known.end(); ++k)
        if (k->spelled == dir) {
            t_known.erase(k);
            break;
        }
    if (t_known.size() == kKnownFolders) t_known.erase(t_known.begin());
    t_known.push_back({dir, found});
}

// A path that exists as spelled needs no look-up: one lstat instead of one
// per component (the kernel walks every component to find it); nor does
// one in a folder found before. *whole tells whether the resolved path
// exists.
std::string resolve(const std::string& p, bool* whole = nullptr) {
    std::string direct = collapsed(p);
    std::string known;
    const bool in_known = known_path(direct, &known);
    if (exists(in_known ? known : direct)) {
        if (whole) *whole = true;
        return in_known ? known : direct;
    }
    std::string r = resolve_each(p);
    remember_folder(direct, r);
    if (whole) *whole = r != direct && exists(r);
    return r;
}

std::string slashes(std::string_view name) {
    std::string p(name);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace

std::string dos_path(std::string_view name) { return resolve(slashes(name)); }

bool dos_stat(std::string_view name, struct stat* st) {
    const std::string spelled = slashes(name);
    const std::string direct = collapsed(spelled);
    std::string known;
    const bool in_known = known_path(direct, &known);
    if (::stat((in_known ? known : direct).c_str(), st) == 0) return true;
    const std::string found = resolve(spelled);
    return found != direct && found != known && ::stat(found.c_str(), st) == 0;
}

bool dos_known_path(std::string_view name, std::string* path) { return known_path(collapsed(slashes(name)), path); }

std::string dos_new_path(std::string_view name) {
    bool whole = false;
    std::string path = resolve(slashes(name), &whole);
    if (whole) return path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;  // the current directory
    const std::string dir = path.substr(0, slash + 1), last = path.substr(slash + 1);
    struct stat here, there;
    if (last.empty() || ::stat(dir.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) return path;
    if (::stat(".", &here) == 0 && here.st_dev == there.st_dev && here.st_ino == there.st_ino) return path;
    Lookup found = look_up(dir, last);
    if (found.sibling.empty() && !found.names_with_letters) {
        // An empty folder goes by its own name (a host's "msgs" before its
        // first message file).
        const std::string_view folder(dir.data(), dir.size() - 1);                 // without its last slash
        const std::string_view own = folder.substr(folder.find_last_of('/') + 1);  // npos + 1 == 0
        found.lower_folder = has_lower(own) && !has_upper(own);
    }
    return dir + new_name(found, last);
}

std::string dos_dir_of_pattern(std::string_view name, std::string* pattern) {
    std::string p = slashes(name);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        *pattern = p;
        return "";
    }
    *pattern = p.substr(slash + 1);
    return resolve(p.substr(0, slash + 1));
}

bool dos_match(std::string_view p, std::string_view s) {
    size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || std::tolower(static_cast<unsigned char>(p[pi])) ==
                                                  std::tolower(static_cast<unsigned char>(s[si])))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

std::string shown_path(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace plat
