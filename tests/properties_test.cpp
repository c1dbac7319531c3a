// The interfaces that spell the properties out are held to the one list:
// the IDL's names and dispatch ids, and the command's settings. The types are
// the compiler's to check: the C header's against the definitions made from
// the list (bindings/c/kestrova.cpp), the IDL's against the COM object's
// overrides, also made from it, in the Windows build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "app/label_job.h"
#include "service/properties.h"

namespace kestrova {
namespace {

std::string Source(const std::string& path) {
    std::ifstream in(std::string(KESTROVA_SOURCE) + "/" + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PropertyList, TheIdlDeclaresEveryPropertyWithItsIdAndNoOther) {
    const std::string idl = Source("bindings/com/kestrova.idl");
    ASSERT_FALSE(idl.empty());
    std::map<std::string, int> getters, setters;
    // Lines such as: [propget, id(4), helpstring("...")] HRESULT Symbology(...
    std::istringstream lines(idl);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('[');
        if (open == std::string::npos) continue;
        const bool getter = line.compare(open + 1, 8, "propget,") == 0;
        if (!getter && line.compare(open + 1, 8, "propput,") != 0) continue;
        const std::size_t id = line.find("id(", open);
        const std::size_t name = line.find("HRESULT ", open);
        ASSERT_NE(id, std::string::npos) << line;
        ASSERT_NE(name, std::string::npos) << line;
        const std::size_t nameStart = name + 8;
        const std::string property = line.substr(nameStart, line.find('(', nameStart) - nameStart);
        (getter ? getters : setters)[property] = std::stoi(line.substr(id + 3));
    }
    EXPECT_EQ(getters.size(), std::size(Properties));
    EXPECT_EQ(setters.size(), std::size(Properties));
    for (const PropertyInfo& property : Properties) {
        SCOPED_TRACE(property.Name);
        EXPECT_EQ(getters[property.Name], property.DispatchId);
        EXPECT_EQ(setters[property.Name], property.DispatchId);
    }
}

TEST(PropertyList, EveryPropertyHasOneSettingThatNamesIt) {
    for (const PropertyInfo& property : Properties) {
        SCOPED_TRACE(property.Name);
        int rows = 0;
        for (const cli::Setting& setting : cli::Settings()) {
            if (setting.Property == nullptr || setting.Property != std::string(property.Name)) continue;
            ++rows;
            EXPECT_TRUE(setting.Help.starts_with(std::string(property.Name) + ":")) << setting.Help;
            EXPECT_EQ(cli::OptionOf(property.Name), setting.Name);
        }
        EXPECT_EQ(rows, 1);
    }
}

}  // namespace
}  // namespace kestrova
