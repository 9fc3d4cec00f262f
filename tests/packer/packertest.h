/* What the packer tests share. */
#ifndef ARBOLIX_TESTS_PACKER_PACKERTEST_H
#define ARBOLIX_TESTS_PACKER_PACKERTEST_H

#include <string>

/*
 * A path of the build host as the program under Wine opens it: Wine's drive Z: is the host's
 * root folder. Paths that have a drive already are kept.
 */
inline std::string WinePath(const std::string &path)
{
    std::string result = !path.empty() && path[0] == '/' ? "Z:" + path : path;
    for (char &c : result) {
        if (c == '/')
            c = '\\';
    }
    return result;
}

#endif
