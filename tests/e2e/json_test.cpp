// --json through the binary: the label after structure expansion, parsed back and compared
// with what the label says; nothing else written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

using Json = nlohmann::json;

// The checks work inward: the order of the top-level entries, then single values looked up by
// name, then the content of the nested IMAGE object.
TEST(Json, TheLabelNestedInOrderWithValuesUnitsAndPointers) {
  ScratchDir dir;
  // The fragment has its own END, which must neither end the including label nor show up as an
  // entry: START_TIME is expected right after GAIN.
  dir.write("extra.fmt", label_lines({"INSTRUMENT_ID = CAM", "GAIN = 2.5 <DN>", "END"}));
  dir.write("img.lbl",
            attached_fixed({"LINES = 1", "LINE_SAMPLES = 2", "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER",
                            "SAMPLE_BITS = 8", "CENTER = (1.5 <KM>, 2, \"x\")",
                            "NOTE = \"two\r\n  lines \xE9\"", "FILTERS = {RED, 'G 2'}"},
                           "ab", 128,
                           {"^STRUCTURE = \"extra.fmt\"", "START_TIME = 2003-11-19T12:00:00Z",
                            "RADIX = 16#1F#"}));
  const RunResult r = run_vornex(dir, {"--json", "-if", "img.lbl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Parsing throws on text after the document, so this also shows that standard output holds
  // nothing else.
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["file"], "img.lbl");
  const Json& label = doc["label"];
  // Keywords in the label's order, each with its value.
  std::vector<std::string> names;
  for (const Json& e : label)
    names.push_back(e.contains("name") ? e["name"].get<std::string>()
                                       : "OBJECT " + e["object"].get<std::string>());
  const std::vector<std::string> want = {
      "KAL_VERSION_ID", "RECORD_TYPE", "RECORD_BYTES", "FILE_RECORDS", "LABEL_RECORDS", "^IMAGE",
      // The structure file's keywords take the place where it is named.
      "^STRUCTURE", "INSTRUMENT_ID", "GAIN", "START_TIME", "RADIX"};
  // Keeps the loop below from indexing past the end; the extra one requires at least one entry
  // after the listed keywords.
  ASSERT_GE(names.size(), want.size() + 1);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(names[i], want[i]);
  // Returns a copy of the first match and passes over entries without a name, such as objects. A
  // missing keyword gives null, whose "value" is null too, so the comparison fails.
  auto find = [](const Json& list, const std::string& name) -> Json {
    for (const Json& e : list) {
      if (e.value("name", "") == name) return e;
    }
    return Json();
  };
  EXPECT_EQ(find(label, "RECORD_TYPE")["value"], "FIXED_LENGTH");
  EXPECT_EQ(find(label, "RECORD_BYTES")["value"], 128);
  // 16#1F# is written in base 16: 1 * 16 + 15 = 31, expected as a number.
  EXPECT_EQ(find(label, "RADIX")["value"], 31);
  EXPECT_EQ(find(label, "START_TIME")["value"], "2003-11-19T12:00:00Z");
  const Json image_pointer = find(label, "^IMAGE")["pointer"];
  EXPECT_EQ(image_pointer["file"], "img.lbl");
  EXPECT_EQ(image_pointer["unit"], "RECORDS");
  EXPECT_EQ(find(label, "INSTRUMENT_ID")["value"], "CAM");
  EXPECT_EQ(find(label, "GAIN")["value"], 2.5);
  EXPECT_EQ(find(label, "GAIN")["unit"], "DN");
  // The object, nested, with sequences, sets and texts.
  Json image;
  // Without an IMAGE object, image stays null and the array check below stops the test.
  for (const Json& e : label) {
    if (e.value("object", "") == "IMAGE") image = e["content"];
  }
  ASSERT_TRUE(image.is_array());
  EXPECT_EQ(find(image, "LINES")["value"], 1);
  const Json center = find(image, "CENTER")["value"];
  ASSERT_TRUE(center.is_array());
  // An element with a unit becomes an object of value and unit; one without is the bare value,
  // like the 2 and "x" below.
  EXPECT_EQ(center[0]["value"], 1.5);
  EXPECT_EQ(center[0]["unit"], "KM");
  EXPECT_EQ(center[1], 2);
  EXPECT_EQ(center[2], "x");
  // The line break as the label's lines hold it; a byte that is not UTF-8 becomes U+FFFD.
  EXPECT_EQ(find(image, "NOTE")["value"], std::string("two\n  lines \xEF\xBF\xBD"));
  EXPECT_EQ(find(image, "FILTERS")["value"], Json::parse(R"(["RED", "G 2"])"));
}

TEST(Json, ALabelThatCannotBeReadEndsAsTheConversionWould) {
  ScratchDir dir;
  const RunResult r = run_vornex(dir, {"--json", "-if", "missing.lbl"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ERROR - From RyReadLabelFile\n"), std::string::npos) << r.err;
}

TEST(Json, NothingIsDecompressedOrConverted) {
  ScratchDir dir;
  // The label describes no image, so exit code 0 shows that reading the label is enough.
  dir.write("ab123.imq",
            label_lines({"SPACECRAFT_NAME = TALVERAN", "END"}) + std::string(64, '\x7f'));
  const RunResult r = run_vornex(dir, {"-if", "ab123.imq", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["label"][0]["value"], "TALVERAN");
  EXPECT_FALSE(dir.exists("ab123.tmp"));
}

}  // namespace
}  // namespace vornex::test
