/*
 * Checks the reader path grammar from both sides: validPath accepts or refuses whole strings,
 * parseReaderPath splits a valid one, and target turns typed text into a path or into nothing. The
 * accept and refuse lists meet at the limits for the search's page number and length, so moving a
 * limit means changing rows in both. The tests share only the two hex constants and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "address/reader_path.h"
#include "tests/support/repeated_text.h"

using namespace player;

namespace {

const std::string hex32 = "0123456789abcdef0123456789abcdef";
const std::string hex64 = hex32 + hex32;

TEST(ReaderPath, AcceptsEveryFormOfTheGrammar) {
  // The last two rows hold 100 characters each, but the second decodes to 200 bytes, so the length
  // limit counts characters rather than bytes.
  for (const std::string& path : {
           std::string("/"), std::string("/search"), std::string("/search/999999"),
           std::string("/pages"), std::string("/pages/1"), std::string("/guestbook"),
           std::string("/guestbook/page/12"), "/guestbook/" + hex32, "/page/" + hex64,
           "/sites/" + hex32, std::string("/search?q=Hallo%20Welt"),
           std::string("/search/2?q=%C3%A4"), std::string("/search?q="),
           std::string("/search?q=1%2B1"), "/search?q=" + repeat("a", 100),
           "/search?q=" + repeat("%C3%A4", 100),
       }) {
    EXPECT_TRUE(validPath(path)) << path;
  }
}

TEST(ReaderPath, RefusesEverythingElse) {
  std::string upper = "/sites/" + hex32;
  // Index 10 is the fourth digit after the seven characters of "/sites/", so '3' becomes 'A'. The
  // length stays 32, and the upper case letter is the only reason to refuse.
  upper[10] = 'A';
  for (const std::string& path : {
           std::string(""), std::string("/search/0"), std::string("/search/01"),
           std::string("/search/1000000"), std::string("/pages/"), upper,
           "/page/" + hex64.substr(1), std::string("/Pages"), std::string("//pages"),
           std::string("/pages/%31"), std::string("/search?q=Hallo+Welt"),
           std::string("/search?q=a&x=1"), std::string("/search?q=a;b"),
           std::string("/search?q=%c3%a4"), std::string("/search?q=%61"), std::string("/search?q=a%2"),
           std::string("/search?x=1"), std::string("/search?"), std::string("/pages?q=a"),
           std::string("/search?q=%0A"), std::string("/search?q=%09"),
           std::string("/search?q=%E2%80%8B"), std::string("/search?q=%EF%BF%BD"),
           std::string("/search?q=%FF"), std::string("/search?q=a b"), std::string("/pages#x"),
           std::string("/pages\\1"), std::string("/unbekannt"), std::string("pages"),
           std::string("http://127.0.0.1/"), std::string("/search?q=a?b"),
           "/search?q=" + repeat("a", 101), "/search?q=" + repeat("%C3%A4", 101),
       }) {
    EXPECT_FALSE(validPath(path)) << path;
  }
}

// Neither part is decoded, and the question mark belongs to neither.
TEST(ReaderPath, GivesPathAndQueryPartsAsWritten) {
  const auto parsed = parseReaderPath("/search/2?q=%C3%A4");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->pathPart, "/search/2");
  EXPECT_EQ(parsed->queryPart, "q=%C3%A4");
}

TEST(Target, TurnsInputIntoReaderPaths) {
  const std::string& prefix = readerAddressPrefix();
  const struct {
    std::string typed;
    std::string path;
  } accepted[] = {
      {"  Hallo Welt  ", "/search?q=Hallo%20Welt"},
      {"1+1", "/search?q=1%2B1"},
      {"C#", "/search?q=C%23"},
      {"\u3000ä\u00A0", "/search?q=%C3%A4"},
      {"/pages", "/pages"},
      {prefix + "/pages", "/pages"},
      {prefix + "/", "/"},
      {" " + prefix + "/search?q=x ", "/search?q=x"},
      {std::string(100, 'x'), "/search?q=" + std::string(100, 'x')},
  };
  // Spaces around the input are dropped, including the wide and the no-break space, before it is
  // read as an address, a path or a search word.
  for (const auto& [typed, path] : accepted) {
    EXPECT_EQ(target(typed), path) << typed;
  }

  std::string upperScheme = prefix;
  // Swaps the first three characters for capitals, so the rest of the address still matches and
  // only the scheme's case differs.
  upperScheme.replace(0, 3, "SSH");
  for (const std::string& typed : {
           prefix, upperScheme + "/pages", std::string("ssh://andere:22/"), std::string("http://x"),
           std::string(""), std::string(" \t\n"), prefix + "/search?q=Hallo Welt",
           std::string("/unbekannt"), std::string(101, 'x'), std::string("a\u200Bb"),
           prefix + prefix + "/",
       }) {
    EXPECT_FALSE(target(typed)) << typed;
  }
}

}  // namespace
