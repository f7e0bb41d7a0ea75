// Order records as the tools read and write them: JSON objects of the fields by name.
#include "order/OrderRecordJson.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Sample mixes a quote, a backslash, CR, LF and a tab with non-ASCII single bytes, so the JSON has
// to escape and convert them and reading has to undo it exactly.
TOrderRecord Sample() {
    TOrderRecord r;
    r.First = "Ren\xe9"
              "e";
    r.Last = "O'Brien \"Jr\"";
    r.Address = "12 Rue \\ Haute ";
    r.MailAddress = "1 Long Road\r\nSpringfield\t62701";
    r.Quantity = "3";
    r.PaymentType = 2;
    r.PhoneOrders = true;
    r.EmailOrders = true;
    r.CardNumber = "5555 5555 5555 4444";
    r.ControlNumber = "ABC-DEF-GHIJK";
    r.ProductName = "Tessarn \x99"; // the trade mark sign of Windows-1252
    r.Price = "  19.95";
    r.Answer1 = "x   ";
    return r;
}

// The sample as JSON with one field's text replaced.
std::string With(const std::string& field, const std::string& replacement) {
    // The JSON has one field per line, written as key, colon and blank. Replacing from the key to
    // the end of the line swaps the whole entry, and With("Fax", "") leaves an empty line, so the
    // field is simply missing.
    std::string json = OrderRecordToJson(Sample());
    const std::string key = "\"" + field + "\": ";
    const auto at = json.find(key);
    EXPECT_NE(at, std::string::npos) << field;
    const auto end = json.find('\n', at);
    // Every line but the last field's ends in a comma, which is put back unless the entry was
    // removed.
    const bool comma = json[end - 1] == ',';
    json.replace(at, end - at, replacement + (comma && !replacement.empty() ? "," : ""));
    return json;
}

} // namespace

// Sample never sets ScrambledCard, yet reading the JSON produces it from ControlNumber and
// CardNumber, and writing it out again gives identical text.
TEST(OrderRecordJson, RoundTripsEveryFieldAndComputesTheScrambledCard) {
    const std::string json = OrderRecordToJson(Sample());
    EXPECT_NE(json.find("\"First\": \"Ren\xc3\xa9"
                        "e\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"ProductName\": \"Tessarn \xe2\x84\xa2\""), std::string::npos);
    EXPECT_NE(json.find("\"MailAddress\": \"1 Long Road\\r\\nSpringfield\\t62701\""), std::string::npos);
    const TOrderRecord r = OrderRecordFromJson(json);
    EXPECT_EQ(r.First, Sample().First);
    EXPECT_EQ(r.Last, Sample().Last);
    EXPECT_EQ(r.Address, Sample().Address);
    EXPECT_EQ(r.MailAddress, Sample().MailAddress);
    EXPECT_EQ(r.ProductName, Sample().ProductName);
    EXPECT_EQ(r.Price, "  19.95");
    EXPECT_EQ(r.PaymentType, 2);
    EXPECT_TRUE(r.PhoneOrders);
    EXPECT_FALSE(r.FaxMailOrders);
    EXPECT_EQ(r.ScrambledCard, ScrambleCardNumber("ABC-DEF-GHIJK", "5555 5555 5555 4444"));
    EXPECT_EQ(OrderRecordToJson(r), json);
    // A leading UTF-8 byte order mark is skipped rather than rejected.
    EXPECT_EQ(OrderRecordToJson(OrderRecordFromJson("\xEF\xBB\xBF" + json)), json); // a byte order mark
    // The 36 names run from First to Answer4, which is also the order the JSON lists them in.
    EXPECT_EQ(OrderRecordFieldNames().size(), 36u);
    EXPECT_EQ(OrderRecordFieldNames().front(), "First");
    EXPECT_EQ(OrderRecordFieldNames().back(), "Answer4");
}

TEST(OrderRecordJson, ReadsEscapesAndSurrogatePairs) {
    const TOrderRecord r = OrderRecordFromJson(With("First", "\"First\": \"\\u00e9\\u20ac\\/\\\"\""));
    EXPECT_EQ(r.First, "\xe9\x80/\"");
    // Even a complete surrogate pair is refused with EOrderRecordError.
    EXPECT_THROW(OrderRecordFromJson(With("First", "\"First\": \"\\ud83d\\ude00\"")), EOrderRecordError);
}

TEST(OrderRecordJson, NamesWhatIsWrong) {
    // Byte positions count from 1: in "{\"First\": \"a\n\"}" the brace is byte 1 and the raw
    // newline byte 13. Two hundred brackets as the value fail at byte 71, the 66th bracket, while
    // the same brackets at top level fail at once for not being an object.
    const struct {
        std::string json;
        const char* message;
    } cases[] = {
        {With("Fax", ""), "missing field \"Fax\""},
        {With("Quantity", "\"Quantity\": 3"), "field \"Quantity\" must be a string"},
        {With("PaymentType", "\"PaymentType\": \"1\""), "field \"PaymentType\" must be a whole number"},
        {With("PaymentType", "\"PaymentType\": 1.5"), "field \"PaymentType\" must be a whole number"},
        {With("PaymentType", "\"PaymentType\": 99999999999"), "field \"PaymentType\" must be a whole number"},
        {With("PhoneOrders", "\"PhoneOrders\": 1"), "field \"PhoneOrders\" must be true or false"},
        {With("City", "\"City\": null"), "field \"City\" must be a string"},
        {With("City", "\"City\": [\"a\"]"), "field \"City\" must be a string"},
        {With("Country", "\"Contry\": \"France\""), "unknown field \"Contry\""},
        {With("Answer4", "\"Answer4\": \"\", \"Answer4\": \"x\""), "field \"Answer4\" given twice"},
        {With("Answer4", "\"Answer4\": \"\", \"ScrambledCard\": \"\""),
         "field \"ScrambledCard\" is computed from ControlNumber and CardNumber; leave it out"},
        {With("Last", "\"Last\": \"\xd0\x96\""),
         "field \"Last\" holds a character that Windows-1252 cannot show"},
        // A record saved as Windows-1252 rather than UTF-8: its "é" is no character.
        {With("Last", "\"Last\": \"M\xfcller\""),
         "field \"Last\" is not UTF-8 text (save the record as UTF-8)"},
        {With("Last", "\"Last\": \"a\\u0000b\""), "field \"Last\" holds a NUL character"},
        {With("Last", "\"Last\": \"\\ud800x\""),
         "not a valid record at byte 35: \\u escapes half of a surrogate pair"},
        {"", "not a valid record at byte 1: expected one JSON object"},
        {"[]", "not a valid record at byte 1: expected one JSON object"},
        {"{\"First\": \"a\n\"}", "not a valid record at byte 13: a control character inside a string "
                                 "(write \\n, \\r or \\t)"},
        {"{\"First\": \"a\"} x", "not a valid record at byte 16: expected nothing after the record's object"},
        {"{\"First\": \"a\"", "not a valid record at byte 14: expected a comma or the end of the object"},
        {"{\"First\": tru}", "not a valid record at byte 11: expected a value"},
        {std::string(200, '['), "not a valid record at byte 1: expected one JSON object"},
        {"{\"a\":" + std::string(200, '['), "not a valid record at byte 71: values nested too deeply"},
    };
    // Any case that is accepted is a failure, and each refusal must carry exactly its expected
    // message.
    for (const auto& c : cases) {
        try {
            OrderRecordFromJson(c.json);
            ADD_FAILURE() << "accepted, not \"" << c.message << "\": " << c.json;
        } catch (const EOrderRecordError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.json;
        }
    }
}
