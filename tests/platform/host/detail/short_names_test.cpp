// SPDX-License-Identifier: MIT
#include "platform/host/detail/short_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/host/detail/folder_listing.hpp"
#include "support/alias_oracle.hpp"

namespace tavro {
namespace {

using testing::oracleDosNames;

using NameMap = std::map<std::string, std::string>;

// The names the listing gives (the program's packed records).
NameMap dosNamesOf(const std::vector<std::string>& hostNames,
                   const std::function<std::vector<std::string>(const std::vector<std::string>&)>&
                       mapper = folderDosNames) {
    // The mapper must answer by position, one DOS name for each host name in the order given,
    // because the loop pairs them by index. A name that is not shown still needs its place, as an
    // empty string.
    const std::vector<std::string> dosNames = mapper(hostNames);
    NameMap result;
    for (std::size_t index = 0; index < hostNames.size(); ++index) {
        result[hostNames[index]] = dosNames[index];
    }
    return result;
}

// The map is compared whole, so `expected` needs an entry for each host name, with "" for one that
// is never shown.
struct AliasCase {
    const char* name;
    std::vector<std::string> hostNames;
    NameMap expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const AliasCase& aliasCase, std::ostream* out) {
    *out << aliasCase.name;
}

class AliasRules : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasRules, DosNames) {
    EXPECT_EQ(dosNamesOf(GetParam().hostNames), GetParam().expected);
    // The tests' plain oracle agrees, so that it can stand for the rules elsewhere.
    EXPECT_EQ(dosNamesOf(GetParam().hostNames, oracleDosNames), GetParam().expected);
}

// Any change beyond upper-casing costs a name its plain form: "a+b.c" becomes A_B and so takes ~1,
// though it is short enough. Each byte above 127 gives its own underscore, so the two bytes of the
// accented letter make CAF__. In the last case "alongn~1" only needs upper-casing and holds
// ALONGN~1, which pushes "a long name" on to ~2.
const AliasCase kAliasCases[] = {
    {"ValidNamesOnlyUpperCased",
     {"command.com", "DOS", "Win.Cnf", "a-b_c{d}.x~!"},
     {{"command.com", "COMMAND.COM"},
      {"DOS", "DOS"},
      {"Win.Cnf", "WIN.CNF"},
      {"a-b_c{d}.x~!", "A-B_C{D}.X~!"}}},
    {"TooLongAndSpaces",
     {"Program Files", "longfilename.jpeg"},
     {{"Program Files", "PROGRA~1"}, {"longfilename.jpeg", "LONGFI~1.JPE"}}},
    {"SeveralDotsKeepTheLastExtension", {"archive.tar.gz"}, {{"archive.tar.gz", "ARCHIV~1.GZ"}}},
    {"InvalidCharactersBecomeUnderscore",
     {"x;touch CANARY", "a+b.c", "q[1].txt"},
     {{"x;touch CANARY", "X_TOUC~1"}, {"a+b.c", "A_B~1.C"}, {"q[1].txt", "Q_1_~1.TXT"}}},
    {"BytesAbove127", {"caf\xc3\xa9.rle"}, {{"caf\xc3\xa9.rle", "CAF__~1.RLE"}}},
    {"EmptyBaseBecomesUnderscore",
     {" .txt", "trailing."},
     {{" .txt", "_~1.TXT"}, {"trailing.", "TRAILI~1"}}},
    {"CollisionsCountUpInByteOrder",
     {"longname-b.txt", "longname-a.txt", "longname-c.txt"},
     {{"longname-a.txt", "LONGNA~1.TXT"},
      {"longname-b.txt", "LONGNA~2.TXT"},
      {"longname-c.txt", "LONGNA~3.TXT"}}},
    {"DifferentExtensionsCountSeparately",
     {"longername.txt", "longername.doc"},
     {{"longername.doc", "LONGER~1.DOC"}, {"longername.txt", "LONGER~1.TXT"}}},
    {"CaseOnlyCollisionSecondGetsAlias",
     {"readme.txt", "README.TXT"},
     {{"README.TXT", "README.TXT"}, {"readme.txt", "README~1.TXT"}}},
    // NAME_MAX: a longer name could not be opened, so it is never shown and takes no alias.
    {"NamesOverTheHostLimitAreNeverShown",
     {std::string(255, 'n'), std::string(256, 'n'), "." + std::string(300, 'n')},
     {{std::string(255, 'n'), "NNNNNN~1"},
      {std::string(256, 'n'), ""},
      {"." + std::string(300, 'n'), ""}}},
    {"AliasNeverTakesAPlainName",
     {"a long name", "alongn~1"},
     {{"a long name", "ALONGN~2"}, {"alongn~1", "ALONGN~1"}}},
};

// GoogleTest builds the test's name from this, so names in the table must be unique and hold only
// letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<AliasCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(ShortNames, AliasRules, ::testing::ValuesIn(kAliasCases), caseName);

TEST(ShortNames, TenthAliasShortensTheBase) {
    std::vector<std::string> hostNames;
    for (int number = 0; number < 12; ++number) {
        // Starting at 100 keeps the numbers three digits long, so byte order is also number order:
        // 100 takes ~1, 108 takes ~9 and 109 takes ~10. The base and its tail share eight
        // characters, so ~10 leaves room for PICTU only.
        hostNames.push_back("picture number " + std::to_string(100 + number) + ".rle");
    }
    const NameMap names = dosNamesOf(hostNames);
    EXPECT_EQ(names.at("picture number 100.rle"), "PICTUR~1.RLE");
    EXPECT_EQ(names.at("picture number 108.rle"), "PICTUR~9.RLE");
    EXPECT_EQ(names.at("picture number 109.rle"), "PICTU~10.RLE");
    EXPECT_EQ(names.at("picture number 111.rle"), "PICTU~12.RLE");
}

TEST(ShortNames, SameAliasesWhateverTheReadOrder) {
    std::vector<std::string> hostNames;
    for (int number = 0; number < 300; ++number) {
        // Both spellings of the stem and of the extension come to SAMEST and TXT, so all 300 names
        // compete for one run of aliases.
        hostNames.push_back((number % 3 == 0 ? "Same Stem " : "same stem ") +
                            std::to_string(number) + (number % 2 ? ".txt" : ".TXT"));
    }
    // This name is valid as it stands and must keep SAMEST~1.TXT, so none of the long names may be
    // given it.
    hostNames.push_back("SAMEST~1.TXT");
    const NameMap expected = dosNamesOf(hostNames);
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        // Each round shuffles the order left by the last one, and the fixed seed makes a failing
        // order come back on the next run.
        std::shuffle(hostNames.begin(), hostNames.end(), random);
        EXPECT_EQ(dosNamesOf(hostNames), expected);
    }
    std::vector<std::string> dosNames;
    for (const auto& [host, dos] : expected) {
        // Twelve is eight characters, a dot and three more, which must hold even where the tail
        // grows to three digits.
        EXPECT_LE(dos.size(), 12U) << host;
        dosNames.push_back(dos);
    }
    // The map is ordered by host name, so the DOS names are sorted first: `adjacent_find` sees
    // only neighbouring duplicates.
    std::sort(dosNames.begin(), dosNames.end());
    EXPECT_EQ(std::adjacent_find(dosNames.begin(), dosNames.end()), dosNames.end());
    EXPECT_EQ(expected.at("SAMEST~1.TXT"), "SAMEST~1.TXT");
}

}  // namespace
}  // namespace tavro
