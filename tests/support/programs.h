// The programs that tests call are looked up in scripts/programs, the list
// that scripts/setup installs from, so that a test never calls a program
// that a new machine does not get.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kestrova::testing {

inline const std::set<std::string>& ListedPrograms() {
    static const std::set<std::string> listed = [] {
        std::set<std::string> names;
        std::ifstream list(KESTROVA_PROGRAMS);
        for (std::string line; std::getline(list, line);) {
            std::istringstream words(line);
            std::string program;
            if (words >> program && program[0] != '#') names.insert(program);
        }
        return names;
    }();
    return listed;
}

// The program's name as given (a path keeps its folder), after a test
// failure when it is not on the list.
inline std::string ListedProgram(const std::string& program) {
    const std::string name = std::filesystem::path(program).filename().string();
    if (ListedPrograms().count(name) == 0) {
        ADD_FAILURE() << "a test calls " << name << ", which scripts/programs does not list";
    }
    return program;
}

}  // namespace kestrova::testing
