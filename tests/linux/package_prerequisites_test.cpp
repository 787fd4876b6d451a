// scripts/prerequisites against debian/control: what it installs for the
// package must be all that dpkg-buildpackage asks for, with the tests and
// without them (nocheck), or the package cannot be built on a bare machine.
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tavlin {
namespace {

std::string sourceRoot()
{
    return TAVLIN_SOURCE_DIR;
}

// The packages that `scripts/prerequisites --list PARTS` names.
std::set<std::string> listed(const std::string& parts)
{
    std::set<std::string> packages;
    FILE* list = popen((sourceRoot() + "/scripts/prerequisites --list " + parts).c_str(), "r");
    if (list == nullptr) {
        return packages;
    }
    char word[256];
    while (fscanf(list, "%255s", word) == 1) {
        packages.insert(word);
    }
    pclose(list);
    return packages;
}

struct BuildDepends {
    std::set<std::string> always;
    std::set<std::string> forTests; // <!nocheck>
};

// Build-Depends of debian/control, by package name; a virtual package by
// the one that provides it.
BuildDepends buildDepends()
{
    std::ifstream control(sourceRoot() + "/debian/control");
    std::string field;
    std::string line;
    bool inField = false;
    while (std::getline(control, line)) {
        if (line.rfind("Build-Depends:", 0) == 0) {
            inField = true;
            field += line.substr(14);
        } else if (inField && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            field += line;
        } else {
            inField = false;
        }
    }
    BuildDepends depends;
    std::istringstream entries(field);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        std::istringstream words(entry);
        std::string name;
        if (!(words >> name)) {
            continue;
        }
        if (name == "debhelper-compat") {
            name = "debhelper";
        }
        (entry.find("<!nocheck>") != std::string::npos ? depends.forTests : depends.always).insert(name);
    }
    return depends;
}

TEST(PackagePrerequisites, HoldEveryBuildDependencyWithAndWithoutTheTests)
{
    const BuildDepends depends = buildDepends();
    ASSERT_FALSE(depends.always.empty());
    ASSERT_FALSE(depends.forTests.empty());
    // The parts scripts/package installs, without the tests and with them.
    const std::set<std::string> nocheck = listed("package programs network profiles");
    const std::set<std::string> withTests = listed("package programs network profiles tests dos");
    for (const std::string& name : depends.always) {
        EXPECT_EQ(nocheck.count(name), 1u) << name << " (nocheck)";
    }
    for (const std::string& name : depends.always) {
        EXPECT_EQ(withTests.count(name), 1u) << name;
    }
    for (const std::string& name : depends.forTests) {
        EXPECT_EQ(withTests.count(name), 1u) << name;
    }
}

} // namespace
} // namespace tavlin
