#include "platform/dospath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>

namespace plat {
namespace {

bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Finds a directory entry of dir spelled like name in another case.
bool find_case_variant(const std::string& dir, const std::string& name, std::string* found) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return false;
    while (dirent* e = ::readdir(d.get())) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            *found = e->d_name;
            return true;
        }
    }
    return false;
}

// Resolves the components of a slash-separated path one by one.
std::string resolve(std::string p) {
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
                std::string variant;
                if (find_case_variant(dir, comp, &variant)) {
                    candidate = result + variant;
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

std::string slashes(std::string_view name) {
    std::string p(name);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace

std::string dos_path(std::string_view name) { return resolve(slashes(name)); }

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
        if (pi < p.size() && (p[pi] == '?' ||
                              std::tolower(static_cast<unsigned char>(p[pi])) ==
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

}  // namespace plat
