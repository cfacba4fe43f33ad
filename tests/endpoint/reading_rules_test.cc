// How a request is read into the CWMP structures, and the fault each reading
// failure gives. Requests are served in-process through the real runtime and
// the generated readers, so every member that the Inform is given can be
// looked at: member order, unknown and repeated elements, lists, nil, texts,
// numbers, times and references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cwmp_messages.h"
#include "in_process.h"
#include "raw_http.h"
#include "xml_query.h"

namespace {

// The baseline Inform, one constant per member. Every value differs from its
// member's default, so that a member read is told from one left alone.
const std::string kDeviceFields =
    "<Manufacturer>Acme</Manufacturer><OUI>00A0B1</OUI><ProductClass>LTE CPE</ProductClass>"
    "<SerialNumber>S1</SerialNumber>";
// Built from kDeviceFields so that the by-reference case can put the same four fields in a
// separate multiRef element and still expect the baseline reading.
const std::string kDeviceId = "<DeviceId>" + kDeviceFields + "</DeviceId>";
// The edits match this text literally: "<EventCode>2 PERIODIC<", "<CommandKey>key<" and
// "cwmp:EventStruct[1]" must stay findable, or request_with reports a failure for the cases that
// replace them.
const std::string kEvent =
    "<Event soap-enc:arrayType=\"cwmp:EventStruct[1]\"><EventStruct><EventCode>2 PERIODIC</EventCode>"
    "<CommandKey>key</CommandKey></EventStruct></Event>";
const std::string kMaxEnvelopes = "<MaxEnvelopes>1</MaxEnvelopes>";
// As UTC this is 1577934245 seconds since the epoch, the number that the expected texts below
// carry for CurrentTime.
const std::string kCurrentTime = "<CurrentTime>2020-01-02T03:04:05Z</CurrentTime>";
const std::string kRetryCount = "<RetryCount>3</RetryCount>";
// The two items differ in both name and value, so that an edit of "<Value>1</Value>" reaches item
// A alone and a swapped, dropped or doubled item shows in the view.
const std::string kItemA = "<ParameterValueStruct><Name>A</Name><Value>1</Value></ParameterValueStruct>";
const std::string kItemB = "<ParameterValueStruct><Name>B</Name><Value>2</Value></ParameterValueStruct>";

// The size is a text that goes between the brackets unchanged: list_type("3") gives
// soap-enc:arrayType="cwmp:ParameterValueStruct[3]". It has no blank at either end, so the caller
// supplies the one before it.
std::string list_type(const std::string &size) {
  return "soap-enc:arrayType=\"cwmp:ParameterValueStruct[" + size + "]\"";
}

const std::string kListType = list_type("2");
// The leading blank separates this attribute from the arrayType it is appended to, as in
// list_type("3") + kOffset1.
const std::string kOffset1 = " soap-enc:offset=\"[1]\"";
const std::string kParameterList = "<ParameterList " + kListType + ">" + kItemA + kItemB + "</ParameterList>";
// Namespace-scope constants of one source file are initialised in the order they are defined, so
// this line has to stay below all the parts it joins. The reverse-order case replaces the whole
// text, which works because kMembers stands unbroken inside kInform.
const std::string kMembers = kDeviceId + kEvent + kMaxEnvelopes + kCurrentTime + kRetryCount + kParameterList;
const std::string kInform = "<cwmp:Inform>" + kMembers + "</cwmp:Inform>";

// expect_fault also branches on this code: with it the fault string is compared as a prefix, with
// any other code in full.
const std::string kMustUnderstand = "SOAP-ENV:MustUnderstand";
const std::string kClient = "SOAP-ENV:Client";

struct Edit {
  std::string from, to;
};

// A list item carrying SOAP-ENC:position.
std::string at_position(const std::string &item, const std::string &position) {
  // Everything up to the first '>' is the item's start tag and is swapped for one with the
  // position; the rest, end tag included, is kept. So the item must be a ParameterValueStruct:
  // kItemA at "2" becomes <ParameterValueStruct soap-enc:position="[2]"><Name>A</Name> and so on.
  return "<ParameterValueStruct soap-enc:position=\"[" + position + "]\">" + item.substr(item.find('>') + 1);
}

// The baseline request (an ID header and the baseline Inform) with every
// occurrence of each `from` replaced by its `to`, in order.
std::string request_with(const std::vector<Edit> &edits) {
  std::string envelope = soap_envelope(id_header(), kInform);
  // Each edit works on the result of the ones before it, so a later `from` can also match text
  // that an earlier `to` brought in.
  for (const auto &e : edits) {
    // A `from` that is not found fails the test. Without this a mistyped edit would send the
    // unchanged baseline, and a case that expects the baseline reading would pass without testing
    // its form.
    size_t at = envelope.find(e.from);
    if (at == std::string::npos) ADD_FAILURE() << "the request holds no " << e.from;
    // The search goes on behind the inserted text. Several edits put `from` back inside `to`, such
    // as kMaxEnvelopes followed by a second MaxEnvelopes; searching from `at` again would find it
    // each time and never end.
    for (; at != std::string::npos; at = envelope.find(e.from, at + e.to.size()))
      envelope.replace(at, e.from.size(), e.to);
  }
  // The HTTP part is added last, so the edits can change the envelope but not the request line or
  // the HTTP headers.
  return post_request(envelope);
}

// Views of what the Inform was given: texts quoted or null, lists as their
// size and entries, an entry that points to an earlier one as @index.
std::string text(const char *s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

// Works for both list members because each holds an array of pointers and a size; `show` formats
// one item and is called just for entries that are not null. With size 0 the array is not touched.
template <typename Item, typename Show>
std::string list(Item *const *items, int size, Show show) {
  std::string out = "[" + std::to_string(size) + "]";
  for (int i = 0; i < size; ++i) {
    out += " ";
    // Finds the first earlier entry with the same pointer. Addresses are compared, not contents,
    // so two separate items with equal texts are both written out. If entry 1 points to entry 0's
    // structure, the search stops at 0 and the output is @0. For a null entry it runs on to i, so
    // nulls are not taken for references to each other.
    int earlier = 0;
    while (earlier < i && (!items[i] || items[earlier] != items[i])) ++earlier;
    if (!items[i])
      out += "null";
    else if (earlier < i)
      out += "@" + std::to_string(earlier);
    else
      out += show(*items[i]);
  }
  return out;
}

// An absent or nil structure gives null, while one that is present but empty gives
// (null,null,null,null). The cases for DeviceId rely on the two being told apart.
std::string device(const _cwmp__Inform &r) {
  if (!r.DeviceId) return "null";
  const cwmp__DeviceIdStruct &d = *r.DeviceId;
  return "(" + text(d.Manufacturer) + "," + text(d.OUI) + "," + text(d.ProductClass) + "," +
         text(d.SerialNumber) + ")";
}

std::string events(const _cwmp__Inform &r) {
  if (!r.Event) return "null";
  return list(r.Event->__ptrEventStruct, r.Event->__size, [](const cwmp__EventStruct &e) {
    return "(" + text(e.EventCode) + "," + text(e.CommandKey) + ")";
  });
}

// These members are plain values, not pointers, so one that was not sent cannot be told from one
// sent as 0. The cast gives the time one fixed integer type to print, whatever time_t is.
std::string scalars(const _cwmp__Inform &r) {
  return "MaxEnvelopes=" + std::to_string(r.MaxEnvelopes) + " CurrentTime=" +
         std::to_string(static_cast<long long>(r.CurrentTime)) + " RetryCount=" + std::to_string(r.RetryCount);
}

std::string parameters(const _cwmp__Inform &r) {
  if (!r.ParameterList) return "null";
  return list(r.ParameterList->__ptrParameterValueStruct, r.ParameterList->__size,
              [](const cwmp__ParameterValueStruct &p) { return "(" + text(p.Name) + "," + text(p.Value) + ")"; });
}

// The list limit test uses this instead of `parameters`, whose search for repeated pointers grows
// with the square of the size: 100000 entries, null or distinct, would take about five billion
// steps.
std::string parameter_count(const _cwmp__Inform &r) {
  return r.ParameterList ? std::to_string(r.ParameterList->__size) : "null";
}

std::string current_time(const _cwmp__Inform &r) { return std::to_string(static_cast<long long>(r.CurrentTime)); }

std::string everything(const _cwmp__Inform &r) {
  return device(r) + " | " + events(r) + " | " + scalars(r) + " | " + parameters(r);
}

using View = std::string (*)(const _cwmp__Inform &);

// A row of the tables below: a request edited so, looked at so, reads so.
struct ReadCase {
  const char *why;
  std::vector<Edit> edits;
  View view;
  std::string seen;
};

// Holds copies only. The context and the Inform are gone once read() returns, so whatever a test
// wants to look at must be turned into text by the view before that.
struct Reading {
  bool informed = false;  // the Inform method was called
  std::string seen;       // the view of what it was given
  HttpAnswer answer;

  // In XPath, string() of a path that matches nothing is the empty text, so an answer without a
  // fault gives "" here rather than an error. The body is parsed anew on each call.
  std::string fault_code() const { return XmlQuery(answer.body).text("string(//env:Fault/faultcode)"); }
  std::string fault_string() const { return XmlQuery(answer.body).text("string(//env:Fault/faultstring)"); }
};

// Serves `request` on a fresh context configured as the server configures
// its own; `view` looks at the Inform while its memory is alive.
Reading read(const std::string &request, View view = everything) {
  CapturingService service;
  // The debug logs would grow by megabytes for the large lists below.
  soap_set_recv_logfile(service.soap, nullptr);
  soap_set_sent_logfile(service.soap, nullptr);
  soap_set_test_logfile(service.soap, nullptr);
  Reading r;
  // Has to be set before the request is served. The lambda refers to r and view, which live until
  // the end of read(). If reading the request fails, it does not run, and informed stays false and
  // seen empty.
  service.on_inform = [&](_cwmp__Inform *inform) {
    r.informed = true;
    r.seen = view(*inform);
  };
  r.answer = parse_answer(serve_in_process(service, request).answer);
  return r;
}

// A must-understand fault string ends in a diagnostic of the server's own
// choice: only what comes before it is fixed.
void expect_fault(const Reading &r, const std::string &code, const std::string &fault) {
  // A reading failure must stop the request before the method runs. If the method was called after
  // all, the message shows what it was given, which tells which rule let the input through.
  EXPECT_FALSE(r.informed) << "the Inform was called with " << r.seen;
  EXPECT_EQ(r.answer.status_line, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(r.fault_code(), code);
  if (code == kMustUnderstand) {
    // Taking substr from position 0 is valid even for an answer shorter than the expected text;
    // the comparison then simply fails. The size check after it makes sure that something follows
    // the fixed part, so the expected text must end just where the diagnostic starts.
    EXPECT_EQ(r.fault_string().substr(0, fault.size()), fault);
    EXPECT_GT(r.fault_string().size(), fault.size()) << "no diagnostic after ', Vantrel '";
  } else {
    EXPECT_EQ(r.fault_string(), fault);
  }
}

// Reserves the full length first, since the list limit test asks for up to 100002 copies: at four
// characters for "<i/>" that is 400008 bytes.
std::string repeated(const std::string &s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Takes the calendar numbers as people write them and shifts them to what tm counts: 2020, 1, 2
// become tm_year 120, tm_mon 0 and tm_mday 2. timegm ignores the TZ variable, so the result holds
// even while DateTimeForms has another zone set; mktime would follow that zone.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Fixes the baseline reading as literal text. FormsThatReadLikeTheBaseline compares with a
// baseline read at run time, so a wrong value common to both would show here and not there.
TEST(ReadingRules, BaselineReadsEveryMember) {
  Reading r = read(request_with({}));
  ASSERT_TRUE(r.informed) << r.answer.raw;
  EXPECT_EQ(r.seen, R"(("Acme","00A0B1","LTE CPE","S1") | [1] ("2 PERIODIC","key") | )"
                    "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3 | "
                    R"([2] ("A","1") ("B","2"))");
  EXPECT_EQ(r.answer.status_line, "HTTP/1.1 200 OK");
}

TEST(ReadingRules, FormsThatReadLikeTheBaseline) {
  const std::string baseline = read(request_with({})).seen;
  const struct {
    const char *why;
    std::vector<Edit> edits;
  } kCases[] = {
      {"members in reverse order",
       {{kMembers, kParameterList + kRetryCount + kCurrentTime + kMaxEnvelopes + kEvent + kDeviceId}}},
      {"an unknown unprefixed member is skipped with all its content",
       {{kMaxEnvelopes, "<Extra><MaxEnvelopes>9</MaxEnvelopes></Extra>" + kMaxEnvelopes}}},
      {"an unknown unprefixed element inside a structure is skipped",
       {{"<OUI>00A0B1</OUI>", "<OUI>00A0B1</OUI><WanIPAddress>10.0.0.1</WanIPAddress>"}}},
      {"a repeated member: the first wins, the second is skipped",
       {{kMaxEnvelopes, kMaxEnvelopes + "<MaxEnvelopes>7</MaxEnvelopes>"}}},
      {"a repeated structure member: the first wins",
       {{kDeviceId, kDeviceId + "<DeviceId><Manufacturer>Other</Manufacturer></DeviceId>"}}},
      {"a repeated member inside a list item: the first wins", {{"<Name>A</Name>", "<Name>A</Name><Name>Z</Name>"}}},
      {"xsi:type on a structure element is not tested", {{"<DeviceId>", "<DeviceId xsi:type=\"xsd:string\">"}}},
      {"a list without arrayType: every child is an item", {{"<ParameterList " + kListType + ">", "<ParameterList>"}}},
      {"item type xsd:anyType", {{"cwmp:ParameterValueStruct[2]", "xsd:anyType[2]"}}},
      {"item type xsd:ur-type", {{"cwmp:ParameterValueStruct[2]", "xsd:ur-type[2]"}}},
      {"item type under another prefix: its local name decides",
       {{"cwmp:ParameterValueStruct[2]", "soap-enc:ParameterValueStruct[2]"}}},
      {"an unprefixed item type with the CWMP namespace as default",
       {{"<Event soap-enc:arrayType=\"cwmp:EventStruct[1]\">",
         "<Event xmlns=\"urn:dslforum-org:cwmp-1-2\" soap-enc:arrayType=\"EventStruct[1]\">"}}},
      {"a size with leading zeros", {{"cwmp:ParameterValueStruct[2]", "cwmp:ParameterValueStruct[0002]"}}},
      {"items are taken whatever their element name", {{"ParameterValueStruct>", "item>"}}},
      {"arrayType under another prefix bound to the encoding namespace",
       {{kListType, "enc:arrayType=\"cwmp:ParameterValueStruct[2]\" "
                    "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\""}}},
      {"MaxEnvelopes typed xsd:unsignedShort", {{"<MaxEnvelopes>", "<MaxEnvelopes xsi:type=\"xsd:unsignedShort\">"}}},
      {"a number's xsi:type is matched by its local name",
       {{"<MaxEnvelopes>", "<MaxEnvelopes xsi:type=\"cwmp:unsignedInt\">"}}},
      {"DeviceId by reference to an independent element after the Inform",
       {{kDeviceId, "<DeviceId href=\"#d1\"/>"},
        {"</cwmp:Inform>", "</cwmp:Inform><multiRef id=\"d1\">" + kDeviceFields + "</multiRef>"}}},
      {"an unprefixed element after the Inform in the Body is skipped",
       {{"</cwmp:Inform>", "</cwmp:Inform><Extra>1</Extra>"}}},
      {"an unknown element with \"/>\" in its text, one level down, is skipped whole",
       {{kMaxEnvelopes, "<Extra><x>a/>b</x></Extra>" + kMaxEnvelopes}}},
      {"an unknown element with \"/>\" in an attribute value is skipped whole",
       {{kMaxEnvelopes, "<Extra><x a=\"/>\" b='/>'>1</x></Extra>" + kMaxEnvelopes}}},
      {"an unknown element with text \"/>\" inside a structure is skipped whole",
       {{"<OUI>00A0B1</OUI>", "<OUI>00A0B1</OUI><Extra><x>a/>b</x><y/></Extra>"}}},
      {"blanks, tabs and line ends between all elements", {{"><", ">\n\t  \r\n<"}}},
      {"end tags with blanks before their '>'", {{"</Name>", "</Name \t\n>"}, {"</DeviceId>", "</DeviceId  >"}}},
      {"references inside an attribute value",
       {{"cwmp:ParameterValueStruct[2]", "cwmp:Parameter&#x56;alueStruct&#x5B;2]"}}},
      {"an unquoted attribute value ends at a blank",
       {{"<MaxEnvelopes>", "<MaxEnvelopes xsi:type=xsd:unsignedShort\tsoap-enc:root=\"1\">"}}},
      {"an attribute value in single quotes holding a double quote",
       {{"<MaxEnvelopes>", "<MaxEnvelopes x='a\"b/c d'>"}}},
      {"a NUL byte among the blanks between elements",
       {{"<MaxEnvelopes>", std::string(" \0 ", 3) + "<MaxEnvelopes>"}}},
      // Each Value's xsi:type is marked visible while it is read; the marks
      // must be gone by the next Value, or its xsi:type is a duplicate.
      {"the same attribute on the Value of each item", {{"<Value>", "<Value xsi:type=\"xsd:string\">"}}},
      {"attribute names that start like xsi:type are no type",
       {{"<MaxEnvelopes>", "<MaxEnvelopes xsi:typeX=\"xsd:int\" xsi:typ=\"xsd:int\" xsi:t=\"xsd:int\">"}}},
      {"names that differ after a common start",
       {{kMaxEnvelopes, "<MaxEnvelopesX>9</MaxEnvelopesX><MaxEnvelope>9</MaxEnvelope>" + kMaxEnvelopes}}},
      {"a CDATA section holding an end tag before the end tag",
       {{"</DeviceId>", "<![CDATA[</DeviceId></x>]]></DeviceId>"}}},
      {"a type of 1023 bytes, the room there is for it",
       {{"<MaxEnvelopes>", "<MaxEnvelopes xsi:type=\"" + std::string(1011, 'p') + ":unsignedInt\">"}}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    Reading r = read(request_with(c.edits));
    EXPECT_TRUE(r.informed) << r.fault_string();
    EXPECT_EQ(r.seen, baseline);
  }
}

// The reader finds the end of each run (blanks between elements, texts,
// attribute values, tag names) several bytes a step: runs of every length
// up to a few steps end at the byte that ends them, whichever byte of a
// step that is.
TEST(ReadingRules, RunsOfEachLength) {
  const std::string baseline = read(request_with({})).seen;
  const std::string blanks = std::string(" \t\r\n\x01\x1f\0 ", 8);
  for (size_t n = 0; n <= 24; ++n) {
    SCOPED_TRACE("run of " + std::to_string(n));
    std::string run, text;
    for (size_t i = 0; i < n; ++i) {
      run += blanks[(i * 5 + n) % blanks.size()];
      text += static_cast<char>('a' + i % 26);
    }
    const std::string name = "n" + text;
    const struct {
      const char *where;
      std::vector<Edit> edits;
    } kPlaces[] = {
        {"blanks between all elements", {{"><", ">" + run + "<"}}},
        {"blanks before the end tags' '>'", {{"</Name>", "</Name" + run + ">"}}},
        {"an item type's prefix", {{"cwmp:ParameterValueStruct[2]", name + ":ParameterValueStruct[2]"}}},
        {"the name of an unknown element and its end tag",
         {{kMaxEnvelopes, "<" + name + ">9</" + name + ">" + kMaxEnvelopes}}},
        {"an unknown attribute's name and value",
         {{"<MaxEnvelopes>", "<MaxEnvelopes " + name + "=\"" + text + "\" " + name + "b='" + text + "'>"}}},
    };
    for (const auto &p : kPlaces) {
      SCOPED_TRACE(p.where);
      Reading r = read(request_with(p.edits));
      EXPECT_TRUE(r.informed) << r.fault_string();
      EXPECT_EQ(r.seen, baseline);
    }
    Reading r = read(request_with({{"<Value>1</Value>", "<Value>" + text + "</Value>"}}), parameters);
    EXPECT_EQ(r.seen, "[2] (\"A\",\"" + text + "\") (\"B\",\"2\")") << "a text";
  }
}

// The reader takes runs of bytes straight from its input buffer (16 KB):
// blank runs, end tag names, start tag names, attribute values, texts up to
// their "</". Each row puts blanks before one such place, one more each
// time, so that the buffer's end moves through it byte by byte, from a few
// bytes before it to a few after; the request reads the same wherever the
// end falls.
TEST(ReadingRules, RunsAcrossTheInputBufferEnd) {
  const std::string baseline = read(request_with({})).seen;
  const struct {
    const char *what;
    std::string anchor;  // taken out, and `text` put in after the blanks
    std::string text;
    size_t margin;  // bytes before and after `text` the end also falls on
  } kRuns[] = {
      {"blanks, an end tag name and blanks", "</DeviceId>", "</DeviceId>" + std::string(40, '\n'), 40},
      {"a start tag name and an attribute value", kMaxEnvelopes,
       "<MaxEnvelopes xsi:type=\"xsd:unsignedShort\">1</MaxEnvelopes>", 8},
      {"a text and its end", "<Value>1</Value>", "<Value>1</Value>", 4},
  };
  for (const auto &run : kRuns) {
    const size_t at = request_with({}).find(run.anchor);
    ASSERT_NE(at, std::string::npos) << run.what;
    ASSERT_LT(at + run.text.size() + run.margin, size_t{16384}) << run.what;
    for (size_t blanks = 16384 - at - run.text.size() - run.margin; blanks <= 16384 - at + run.margin; ++blanks) {
      SCOPED_TRACE(std::string(run.what) + ", blanks before it: " + std::to_string(blanks));
      Reading r = read(request_with({{run.anchor, std::string(blanks, ' ') + run.text}}));
      EXPECT_TRUE(r.informed) << r.fault_string();
      EXPECT_EQ(r.seen, baseline);
    }
  }
}

// Every byte value where the reader takes runs of bytes (texts, attribute
// values, the names of start tags, attributes and end tags): what the byte
// ends and what it is taken into. A byte that would be taken into a name
// or value shows in the outcome: an element name that no member has (the
// member is skipped), an attribute name that is no arrayType (the list
// takes every item), a type that no number has (the fault names it).
TEST(ReadingRules, BytesOfNamesTextsAndValues) {
  const std::string typed = "<MaxEnvelopes xsi:type=\"xsd:unsignedInt\">";
  const std::string vcv = "Validation constraint violation: ";
  for (int v = 1; v < 256; ++v) {
    const char b = static_cast<char>(v);
    const std::string one(1, b);
    SCOPED_TRACE("byte " + std::to_string(v));
    const bool markup = b == '<' || b == '>' || b == '&' || b == '"' || b == '\'';
    const bool blank = v <= 32;
    if (v < 0x80 && b != '<' && b != '&') {
      // In a text every byte but '<' and '&' is itself.
      Reading r = read(request_with({{"<Value>1</Value>", "<Value>x" + one + "y</Value>"}}), parameters);
      EXPECT_EQ(r.seen, "[2] (\"A\",\"x" + one + "y\") (\"B\",\"2\")") << "in a text";
    }
    if (b != '"' && b != '<' && b != '&') {
      // In a quoted attribute value every other byte is taken into it.
      Reading r = read(request_with({{kMaxEnvelopes, "<MaxEnvelopes xsi:type=\"xsd:unsignedInt" + one + "\">1</MaxEnvelopes>"}}));
      EXPECT_FALSE(r.informed) << "in a quoted value: " << r.seen;
      if (v > 32 && v < 0x7F)
        EXPECT_EQ(r.fault_string(), vcv + "type mismatch xsd:unsignedInt" + one + " in element 'MaxEnvelopes'");
    }
    if (!markup && b != '/') {
      // An unquoted attribute value ends at a blank: the rest is an
      // attribute without a value.
      Reading r = read(request_with({{kMaxEnvelopes, "<MaxEnvelopes xsi:type=xsd:unsignedInt" + one + "z>1</MaxEnvelopes>"}}));
      const bool ends = b == ' ' || b == '\t' || b == '\n' || b == '\r';
      EXPECT_EQ(r.informed, ends) << "in an unquoted value: " << r.fault_string();
      if (v > 32 && v < 0x7F)
        EXPECT_EQ(r.fault_string(), vcv + "type mismatch xsd:unsignedInt" + one + "z in element 'MaxEnvelopes'");
    }
    if (b != '>' && b != '/' && b != '=' && b != ':') {
      // A start tag's name ends at a blank; every other byte but '>' and
      // '/' is part of it, and the member is unknown (a ':' would make
      // the name a prefix).
      Reading r = read(request_with({{kMaxEnvelopes, "<MaxEnvelopes" + one + ">1</MaxEnvelopes>"}}), scalars);
      EXPECT_EQ(r.seen, std::string("MaxEnvelopes=") + (blank ? "1" : "0") + " CurrentTime=1577934245 RetryCount=3")
          << "in a start tag's name";
    }
    if (b != '>' && b != '/' && b != '=' && b != '<') {
      // An attribute's name ends at '=' or a blank before it.
      Reading r = read(request_with({{kListType, "soap-enc:arrayType" + one + "=\"cwmp:ParameterValueStruct[1]\""}}),
                       parameter_count);
      EXPECT_EQ(r.seen, blank ? "1" : "2") << "in an attribute's name";
    }
    {
      // An end tag's name: '<', '&' and the quotes are not part of it, and
      // what follows it must be '>'.
      Reading r = read(request_with({{"</Value>", "</Value" + one + ">"}}));
      EXPECT_EQ(r.informed, v >= 32 ? !(markup && b != '>') : blank) << "in an end tag's name";
    }
  }
  // Names longer than the room the runtime has for them (1 KB): cut there,
  // the rest of the name read past.
  const std::string kLong(3000, 'n');
  const ReadCase kCases[] = {
      {"a long start tag name", {{kMaxEnvelopes, "<MaxEnvelopes" + kLong + ">9</MaxEnvelopes>" + kMaxEnvelopes}},
       scalars, "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3"},
      {"a long attribute name", {{kListType, "a" + kLong + "=\"1\" " + list_type("1")}}, parameter_count, "1"},
      {"a long end tag name", {{"</MaxEnvelopes>", "</MaxEnvelopes" + kLong + ">"}}, scalars,
       "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3"},
      {"a comment between elements", {{kMaxEnvelopes, "<!-- <x/> -->" + kMaxEnvelopes}}, scalars,
       "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3"},
      {"a processing instruction between elements", {{kMaxEnvelopes, "<?pi <x/>?>" + kMaxEnvelopes}}, scalars,
       "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3"},
      {"blanks after '<' of a start tag", {{"<MaxEnvelopes>", "< \n MaxEnvelopes>"}}, scalars,
       "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3"},
      {"blanks after '<' of an end tag", {{"</DeviceId>", "< \t/DeviceId>"}}, device,
       R"(("Acme","00A0B1","LTE CPE","S1"))"},
      {"attribute names sharing their first bytes",
       {{kListType, "soap-enc:arrayTyp=\"x\" soap-enc:arrayTypes=\"y\" " + list_type("1")}}, parameter_count, "1"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    Reading r = read(request_with(c.edits), c.view);
    EXPECT_TRUE(r.informed) << r.fault_string();
    EXPECT_EQ(r.seen, c.seen);
  }
  // The same name twice in one tag is refused, however alike the names in
  // the message's list of attribute names are.
  expect_fault(read(request_with({{kListType, "soap-enc:arrayTyp=\"x\" " + kListType + " " + kListType}})), kClient,
               "Validation constraint violation: syntax error in element 'ParameterList'");
}

TEST(ReadingRules, WhatEachMemberIsGiven) {
  const std::string k32(32, 'k'), e64(64, 'e');
  std::string e_acute_32;
  for (int i = 0; i < 32; ++i) e_acute_32 += "\xC3\xA9";
  // 40 KB of text: it spans refills of the 16 KB input buffer and growths
  // of the text's own buffer, with a reference and a multibyte character
  // every few hundred bytes.
  std::string long_text_in, long_text;
  for (int i = 0; i < 100; ++i) {
    long_text_in += std::string(397, 'a' + i % 26) + "&lt;\xC3\xA9/";
    long_text += std::string(397, 'a' + i % 26) + "<\xC3\xA9/";
  }
  const ReadCase kCases[] = {
      {"fewer items than declared: the rest stay null", {{kListType, list_type("3")}}, parameters,
       R"([3] ("A","1") ("B","2") null)"},
      {"more items than declared: the extra is dropped", {{kListType, list_type("1")}}, parameters,
       R"([1] ("A","1"))"},
      {"an offset takes its size off the entries", {{kListType, list_type("3") + kOffset1}}, parameters,
       R"([2] ("A","1") ("B","2"))"},
      {"positions place items in their entries",
       {{kListType, list_type("3")}, {kItemA, at_position(kItemA, "0")}, {kItemB, at_position(kItemB, "2")}},
       parameters, R"([3] ("A","1") null ("B","2"))"},
      {"positions in descending order each reach their entry",
       {{kListType, list_type("3")}, {kItemA, at_position(kItemA, "2")}, {kItemB, at_position(kItemB, "0")}},
       parameters, R"([3] ("B","2") null ("A","1"))"},
      {"a position counts from the offset",
       {{kListType, list_type("3") + kOffset1}, {kItemA, at_position(kItemA, "2")}}, parameters,
       R"([2] null ("A","1"))"},
      {"a nil item leaves its entry null", {{kItemA, "<ParameterValueStruct xsi:nil=\"true\"/>"}}, parameters,
       R"([2] null ("B","2"))"},
      {"a referenced item: both entries point to one structure",
       {{kItemA, "<ParameterValueStruct id=\"p1\"><Name>A</Name><Value>1</Value></ParameterValueStruct>"},
        {kItemB, "<ParameterValueStruct href=\"#p1\"/>"}},
       parameters, R"([2] ("A","1") @0)"},
      {"a nil structure member is null", {{kDeviceId, "<DeviceId xsi:nil=\"true\"/>"}}, device, "null"},
      {"an empty structure has its members at their defaults", {{kDeviceId, "<DeviceId/>"}}, device,
       "(null,null,null,null)"},
      {"absent DeviceId", {{kDeviceId, ""}}, device, "null"},
      {"absent ParameterList", {{kParameterList, ""}}, parameters, "null"},
      {"absent numbers and time keep 0", {{kMaxEnvelopes, ""}, {kCurrentTime, ""}, {kRetryCount, ""}}, scalars,
       "MaxEnvelopes=0 CurrentTime=0 RetryCount=0"},
      {"a nil text is null", {{"<Value>1</Value>", "<Value xsi:nil=\"true\"/>"}}, parameters,
       R"([2] ("A",null) ("B","2"))"},
      {"an empty Value is the empty text", {{"<Value>1</Value>", "<Value></Value>"}}, parameters,
       R"([2] ("A","") ("B","2"))"},
      {"a self-closed Value is the empty text", {{"<Value>1</Value>", "<Value/>"}}, parameters,
       R"([2] ("A","") ("B","2"))"},
      {"xsi:type on Value is ignored; the text keeps its blanks",
       {{"<Value>1</Value>", "<Value xsi:type=\"xsd:unsignedInt\"> 42 </Value>"}}, parameters,
       R"([2] ("A"," 42 ") ("B","2"))"},
      {"a Value typed xsd:dateTime keeps text that is no time",
       {{"<Value>1</Value>", "<Value xsi:type=\"xsd:dateTime\">0001-01-01T00:00:00</Value>"}}, parameters,
       R"([2] ("A","0001-01-01T00:00:00") ("B","2"))"},
      {"U+00E9 arrives as its two UTF-8 bytes", {{"<Value>1</Value>", "<Value>caf\xC3\xA9</Value>"}}, parameters,
       "[2] (\"A\",\"caf\xC3\xA9\") (\"B\",\"2\")"},
      {"a character above U+00FF arrives whole", {{"<Value>1</Value>", "<Value>\xE2\x82\xAC</Value>"}}, parameters,
       "[2] (\"A\",\"\xE2\x82\xAC\") (\"B\",\"2\")"},
      {"declared ISO-8859-1: the byte E9 arrives as UTF-8 C3 A9",
       {{"encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""}, {"<Value>1</Value>", "<Value>caf\xE9</Value>"}},
       parameters, "[2] (\"A\",\"caf\xC3\xA9\") (\"B\",\"2\")"},
      {"declared ISO-8859-1: bytes that look like UTF-8 are still one character each",
       {{"encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""}, {"<Value>1</Value>", "<Value>\xC3\xA9</Value>"}},
       parameters, "[2] (\"A\",\"\xC3\x83\xC2\xA9\") (\"B\",\"2\")"},
      {"a stray continuation byte alone is ISO-8859-1", {{"<Value>1</Value>", "<Value>\xA9</Value>"}}, parameters,
       "[2] (\"A\",\"\xC2\xA9\") (\"B\",\"2\")"},
      {"a sequence cut before the end tag: U+FFFD, and the tag is read",
       {{"<Value>1</Value>", "<Value>caf\xE2\x82</Value>"}}, parameters,
       "[2] (\"A\",\"caf\xEF\xBF\xBD\") (\"B\",\"2\")"},
      {"a cut sequence ends before an ASCII byte, which is read as itself",
       {{"<Value>1</Value>", "<Value>a\xF0\x9F\x98z</Value>"}}, parameters,
       "[2] (\"A\",\"a\xEF\xBF\xBDz\") (\"B\",\"2\")"},
      {"a cut sequence ends before the next lead byte",
       {{"<Value>1</Value>", "<Value>\xE2\x82\xE2\x82\xAC</Value>"}}, parameters,
       "[2] (\"A\",\"\xEF\xBF\xBD\xE2\x82\xAC\") (\"B\",\"2\")"},
      {"overlong forms are U+FFFD, never the ASCII they encode",
       {{"<Value>1</Value>", "<Value>\xC0\xAF\xC1\xBC\xE0\x80\xAF\xF0\x80\x80\xBC</Value>"}}, parameters,
       "[2] (\"A\",\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\") (\"B\",\"2\")"},
      {"surrogates, raw or referenced, are U+FFFD",
       {{"<Value>1</Value>", "<Value>\xED\xA0\x80&#xDC00;</Value>"}}, parameters,
       "[2] (\"A\",\"\xEF\xBF\xBD\xEF\xBF\xBD\") (\"B\",\"2\")"},
      {"code points above U+10FFFF, in four bytes or five, are U+FFFD",
       {{"<Value>1</Value>", "<Value>\xF4\x90\x80\x80\xF8\x88\x80\x80\x80</Value>"}}, parameters,
       "[2] (\"A\",\"\xEF\xBF\xBD\xEF\xBF\xBD\") (\"B\",\"2\")"},
      {"the largest code point and the last before the surrogates are kept",
       {{"<Value>1</Value>", "<Value>\xF4\x8F\xBF\xBF\xED\x9F\xBF</Value>"}}, parameters,
       "[2] (\"A\",\"\xF4\x8F\xBF\xBF\xED\x9F\xBF\") (\"B\",\"2\")"},
      {"a sequence cut in an attribute value leaves its closing quote",
       {{"<Value>1</Value>", "<Value xsi:type=\"xsd:string\xE2\x82\">1</Value>"}}, parameters,
       "[2] (\"A\",\"1\") (\"B\",\"2\")"},
      {"character references and entities are resolved",
       {{"<Value>1</Value>", "<Value>&#233;&#x20AC;&amp;&lt;</Value>"}}, parameters,
       "[2] (\"A\",\"\xC3\xA9\xE2\x82\xAC&<\") (\"B\",\"2\")"},
      {"markup-like bytes in a text are kept; an element inside a text stays text",
       {{"<Value>1</Value>", "<Value>a/b>c\"d'e<f g=\"h\">i/j</f><k/>l/m</Value>"}}, parameters,
       "[2] (\"A\",\"a/b>c\"d'e<f g=\"h\">i/j</f><k/>l/m\") (\"B\",\"2\")"},
      {"plain runs between references and multibyte characters",
       {{"<Value>1</Value>", "<Value>ab&amp;cd\xC3\xA9" "ef&#x41;gh</Value>"}}, parameters,
       "[2] (\"A\",\"ab&cd\xC3\xA9" "efAgh\") (\"B\",\"2\")"},
      {"a text longer than the input buffer arrives whole",
       {{"<Value>1</Value>", "<Value>" + long_text_in + "</Value>"}}, parameters,
       "[2] (\"A\",\"" + long_text + "\") (\"B\",\"2\")"},
      {"a CommandKey of 32 characters", {{"<CommandKey>key<", "<CommandKey>" + k32 + "<"}}, events,
       "[1] (\"2 PERIODIC\",\"" + k32 + "\")"},
      {"the limit counts characters, not UTF-8 bytes", {{"<CommandKey>key<", "<CommandKey>" + e_acute_32 + "<"}},
       events, "[1] (\"2 PERIODIC\",\"" + e_acute_32 + "\")"},
      {"an EventCode of 64 characters", {{"<EventCode>2 PERIODIC<", "<EventCode>" + e64 + "<"}}, events,
       "[1] (\"" + e64 + "\",\"key\")"},
      {"an EventCode off its pattern is accepted", {{"<EventCode>2 PERIODIC<", "<EventCode>hello<"}}, events,
       R"([1] ("hello","key"))"},
      {"blanks around a number and a leading zero", {{kRetryCount, "<RetryCount> 05 </RetryCount>"}}, scalars,
       "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=5"},
      {"a minus sign before zero", {{kMaxEnvelopes, "<MaxEnvelopes>-0</MaxEnvelopes>"}}, scalars,
       "MaxEnvelopes=0 CurrentTime=1577934245 RetryCount=3"},
      {"a number of 2047 characters", {{kRetryCount, "<RetryCount>" + std::string(2046, '0') + "7</RetryCount>"}},
       scalars, "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=7"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    Reading r = read(request_with(c.edits), c.view);
    EXPECT_TRUE(r.informed) << r.fault_string();
    EXPECT_EQ(r.seen, c.seen);
  }
}

// Items past a declared size are skipped, whatever their form, and the
// Inform is read and answered with the entries the size holds; the members
// after the list are still read. The skip once ran to the end of the input
// after an empty-element item: no answer, nothing stored.
TEST(ReadingRules, SurplusItemsPastTheDeclaredSize) {
  const std::string kItemC = "<ParameterValueStruct><Name>C</Name><Value>3</Value></ParameterValueStruct>";
  const std::string kItemP1 = "<ParameterValueStruct id=\"p1\"><Name>A</Name><Value>1</Value></ParameterValueStruct>";
  const std::string kMultiRef = "<multiRef id=\"p1\"><Name>R</Name><Value>9</Value></multiRef>";
  const std::string kEventItem = "<EventStruct><EventCode>2 PERIODIC</EventCode><CommandKey>key</CommandKey></EventStruct>";
  // The list moved to the front, so that members after it show they were read.
  const Edit kListFirst{kMembers, kParameterList + kDeviceId + kEvent + kMaxEnvelopes + kCurrentTime + kRetryCount};
  const std::string kBaseline = R"([2] ("A","1") ("B","2"))";
  const struct {
    const char *why;
    std::vector<Edit> edits;
    std::string status_line;
    View view;
    std::string seen;
  } kCases[] = {
      {"one empty-element tag past the size", {kListFirst, {kItemB, kItemB + "<ParameterValueStruct/>"}},
       "HTTP/1.1 200 OK", everything, R"(("Acme","00A0B1","LTE CPE","S1") | [1] ("2 PERIODIC","key") | )"
       "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3 | " + kBaseline},
      {"1000 empty-element tags past the size", {{kItemB, kItemB + repeated("<ParameterValueStruct/>", 1000)}},
       "HTTP/1.1 200 OK", parameters, kBaseline},
      {"an empty pair past the size", {{kItemB, kItemB + "<ParameterValueStruct></ParameterValueStruct>"}},
       "HTTP/1.1 200 OK", parameters, kBaseline},
      {"full items past the size", {{kItemB, kItemB + repeated(kItemC, 1000)}}, "HTTP/1.1 200 OK", parameters,
       kBaseline},
      {"an empty-element tag with an href to nothing",
       {{kItemB, kItemB + "<ParameterValueStruct href=\"#none\"/>"}}, "HTTP/1.1 200 OK", parameters, kBaseline},
      {"an empty-element tag with an href to an independent element",
       {{kItemB, kItemB + "<ParameterValueStruct href=\"#p1\"/>"}, {"</cwmp:Inform>", "</cwmp:Inform>" + kMultiRef}},
       "HTTP/1.1 200 OK", parameters, kBaseline},
      {"a surplus item with an id that nothing refers to",
       {{kItemB, kItemB + "<ParameterValueStruct id=\"s1\"><Name>C</Name><Value>3</Value></ParameterValueStruct>"}},
       "HTTP/1.1 200 OK", parameters, kBaseline},
      {"a surplus item referring to an entry", {{kItemA, kItemP1}, {kItemB, kItemB + "<ParameterValueStruct href=\"#p1\"/>"}},
       "HTTP/1.1 200 OK", parameters, kBaseline},
      {"a prefixed surplus item, empty and full",
       {{kItemB, kItemB + "<cwmp:ParameterValueStruct/><cwmp:item><Name>C</Name></cwmp:item>"}}, "HTTP/1.1 200 OK",
       parameters, kBaseline},
      {"a surplus item with \"/>\" in its text",
       {kListFirst, {kItemB, kItemB + "<ParameterValueStruct><Name>a/>b</Name><Value x=\"/>\"/></ParameterValueStruct>"}},
       "HTTP/1.1 200 OK", scalars, "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3"},
      {"[0] holding items with hrefs",
       {{kListType, list_type("0")}, {kItemA, "<ParameterValueStruct href=\"#p1\"/>"},
        {kItemB, "<ParameterValueStruct href=\"#p1\"/>"}, {"</cwmp:Inform>", "</cwmp:Inform>" + kMultiRef}},
       "HTTP/1.1 200 OK", parameters, "[0]"},
      {"[0] holding an empty-element tag and full items", {kListFirst, {kListType, list_type("0")}, {kItemA, "<ParameterValueStruct/>"}},
       "HTTP/1.1 200 OK", scalars, "MaxEnvelopes=1 CurrentTime=1577934245 RetryCount=3"},
      {"an empty-element EventStruct past the Event list's size",
       {{"</EventStruct></Event>", "</EventStruct><EventStruct/>" + kEventItem + "</Event>"}}, "HTTP/1.1 200 OK",
       everything, read(request_with({})).seen},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    Reading r = read(request_with(c.edits), c.view);
    EXPECT_EQ(r.answer.status_line, c.status_line) << r.answer.raw.substr(0, 2000);
    EXPECT_TRUE(r.informed) << r.fault_string();
    EXPECT_EQ(r.seen, c.seen);
  }
}

TEST(ReadingRules, FailuresAndTheirFaults) {
  const std::string vcv = "Validation constraint violation: ";
  const struct {
    const char *why;
    std::vector<Edit> edits;
    std::string code;
    std::string fault;
  } kCases[] = {
      {"an unknown member with the cwmp prefix", {{kMaxEnvelopes, kMaxEnvelopes + "<cwmp:Extra>1</cwmp:Extra>"}},
       kClient, vcv + "tag name or namespace mismatch in element 'cwmp:Extra'"},
      {"an unknown member with a prefix of a foreign namespace",
       {{kMaxEnvelopes, kMaxEnvelopes + "<x:Extra xmlns:x=\"urn:example:other\">1</x:Extra>"}}, kClient,
       vcv + "tag name or namespace mismatch in element 'x:Extra'"},
      {"a prefixed unknown element inside a structure",
       {{"<OUI>00A0B1</OUI>", "<OUI>00A0B1</OUI><cwmp:WanIPAddress>1</cwmp:WanIPAddress>"}}, kClient,
       vcv + "tag name or namespace mismatch in element 'cwmp:WanIPAddress'"},
      {"a prefixed unknown element after the Inform in the Body", {{"</cwmp:Inform>", "</cwmp:Inform><cwmp:Extra/>"}},
       kClient, vcv + "tag name or namespace mismatch in element 'cwmp:Extra'"},
      {"an unprefixed unknown member marked mustUnderstand",
       {{kMaxEnvelopes, kMaxEnvelopes + "<Extra soap-env:mustUnderstand=\"1\">1</Extra>"}}, kMustUnderstand,
       "The data in element 'Extra' must be understood but cannot be processed, Vantrel "},
      {"mustUnderstand under another prefix, as true",
       {{kMaxEnvelopes, kMaxEnvelopes + "<Extra xsi:mustUnderstand=\"true\">1</Extra>"}}, kMustUnderstand,
       "The data in element 'Extra' must be understood but cannot be processed, Vantrel "},
      {"an unprefixed unknown header element marked mustUnderstand",
       {{"</soap-env:Header>", "<NoMoreRequests soap-env:mustUnderstand=\"1\">1</NoMoreRequests></soap-env:Header>"}},
       kMustUnderstand, "The data in element 'NoMoreRequests' must be understood but cannot be processed, Vantrel "},
      {"item type xsd:string", {{"cwmp:ParameterValueStruct[2]", "xsd:string[2]"}}, kClient,
       vcv + "array type mismatch in element 'ParameterList'"},
      {"an unprefixed item type without the CWMP namespace as default", {{"cwmp:EventStruct[1]", "EventStruct[1]"}},
       kClient, vcv + "array type mismatch in element 'Event'"},
      {"a position past the end", {{kItemB, at_position(kItemB, "2")}}, kClient, "Array index out of bounds"},
      {"a position before the offset", {{kListType, kListType + kOffset1}, {kItemA, at_position(kItemA, "0")}},
       kClient, "Array index out of bounds"},
      {"MaxEnvelopes typed xsd:int", {{kMaxEnvelopes, "<MaxEnvelopes xsi:type=\"xsd:int\">1</MaxEnvelopes>"}},
       kClient, vcv + "type mismatch xsd:int in element 'MaxEnvelopes'"},
      {"MaxEnvelopes of letters", {{kMaxEnvelopes, "<MaxEnvelopes>one</MaxEnvelopes>"}}, kClient,
       vcv + "invalid value in element 'MaxEnvelopes'"},
      {"MaxEnvelopes empty", {{kMaxEnvelopes, "<MaxEnvelopes></MaxEnvelopes>"}}, kClient,
       vcv + "empty value provided where a value is required in element 'MaxEnvelopes'"},
      {"a negative unsigned number", {{kRetryCount, "<RetryCount>-1</RetryCount>"}}, kClient,
       vcv + "invalid value in element 'RetryCount'"},
      {"a number beyond 32 bits", {{kRetryCount, "<RetryCount>4294967296</RetryCount>"}}, kClient,
       vcv + "invalid value in element 'RetryCount'"},
      {"a number of 2048 characters", {{kRetryCount, "<RetryCount>" + std::string(2047, '0') + "7</RetryCount>"}},
       kClient, vcv + "value range or content length violation in element 'RetryCount'"},
      {"a CommandKey of 33 characters", {{"<CommandKey>key<", "<CommandKey>" + std::string(33, 'k') + "<"}}, kClient,
       vcv + "value range or content length violation in element 'CommandKey'"},
      {"an EventCode of 65 characters", {{"<EventCode>2 PERIODIC<", "<EventCode>" + std::string(65, 'e') + "<"}},
       kClient, vcv + "value range or content length violation in element 'EventCode'"},
      {"a time with a doubled colon", {{kCurrentTime, "<CurrentTime>2019-03-05T11:54::14</CurrentTime>"}}, kClient,
       vcv + "invalid value in element 'CurrentTime'"},
      {"an empty time", {{kCurrentTime, "<CurrentTime/>"}}, kClient,
       vcv + "empty value provided where a value is required in element 'CurrentTime'"},
      {"a time typed xsd:string", {{"<CurrentTime>", "<CurrentTime xsi:type=\"xsd:string\">"}}, kClient,
       vcv + "type mismatch xsd:string in element 'CurrentTime'"},
      {"an unprefixed member name with a colon after its start",
       {{kMaxEnvelopes, kMaxEnvelopes + "<MaxEnv:elopes>1</MaxEnv:elopes>"}}, kClient,
       vcv + "tag name or namespace mismatch in element 'MaxEnv:elopes'"},
      {"a type cut to the 1023 bytes there is room for",
       {{"<MaxEnvelopes>", "<MaxEnvelopes xsi:type=\"" + std::string(1012, 'p') + ":unsignedInt\">"}}, kClient,
       vcv + "type mismatch " + std::string(1012, 'p') + ":unsignedIn in element 'MaxEnvelopes'"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    expect_fault(read(request_with(c.edits)), c.code, c.fault);
  }
}

// The defaults are looked at in the answer, which carries the header elements back, and not in the
// structures. The request sends none of them with a mustUnderstand attribute, so whatever value
// the answer shows was filled in on the way.
TEST(ReadingRules, HeaderAttributesAbsentTakeTheirDefaults) {
  Reading r = read(request_with(
      {{id_header(), "<cwmp:ID>5</cwmp:ID><cwmp:HoldRequests>false</cwmp:HoldRequests>"
                     "<cwmp:SessionTimeout>30</cwmp:SessionTimeout><cwmp:UseCWMPVersion>1.2</cwmp:UseCWMPVersion>"
                     "<cwmp:SupportedCWMPVersions>1.0,1.2</cwmp:SupportedCWMPVersions>"}}));
  // Stops here on a failure, since the queries below need the header of a served answer.
  ASSERT_TRUE(r.informed) << r.fault_string();
  XmlQuery xml(r.answer.body);
  // string() gives the empty text both for an empty attribute and for one that is not there. The
  // UseCWMPVersion case therefore puts the count in front: "1:" is an attribute that is present
  // and empty, "0:" would be none. In XPath, @* does not count namespace declarations, so they
  // cannot disturb the last case.
  const struct {
    const char *why;
    std::string xpath, value;
  } kCases[] = {
      {"ID: 1", "string(//cwmp:ID/@env:mustUnderstand)", "1"},
      {"HoldRequests: 1", "string(//cwmp:HoldRequests/@env:mustUnderstand)", "1"},
      {"SessionTimeout: 0", "string(//cwmp:SessionTimeout/@env:mustUnderstand)", "0"},
      {"UseCWMPVersion: the empty text, written all the same",
       "concat(count(//cwmp:UseCWMPVersion/@env:mustUnderstand), ':', //cwmp:UseCWMPVersion/@env:mustUnderstand)",
       "1:"},
      {"SupportedCWMPVersions: none, and none is written", "string(count(//cwmp:SupportedCWMPVersions/@*))", "0"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(xml.text(c.xpath), c.value) << r.answer.body;
  }
}

TEST(ReadingRules, DateTimeForms) {
  // A zone far from UTC, half an hour off the hour, so that a time taken as
  // local cannot pass for one taken as UTC. The POSIX form needs no tzdata.
  const char *saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the text that getenv returned. After that, saved is
  // only tested for null.
  const std::string old_tz = saved ? saved : "";
  // POSIX writes the offset with the sign reversed: IST-5:30 is five and a half hours ahead of
  // UTC. TZ belongs to the whole process, so tests running in other threads at the same time would
  // see it too.
  setenv("TZ", "IST-5:30", 1);
  // Makes the C library take up the new TZ before any time is converted.
  tzset();
  const time_t at = utc(2020, 1, 2, 3, 4, 5);
  // With `at` being 1577934245, the time at +01:00 is 3600 seconds earlier, 1577930645, and the
  // one at -07:00 is 25200 later, 1577959445. Without a zone it is read as local time, 19800
  // seconds ahead of UTC, which gives 1577914445.
  const struct {
    const char *why;
    std::string text;
    time_t seconds;
  } kCases[] = {
      {"Z is UTC", "2020-01-02T03:04:05Z", at},
      {"a positive offset is taken off", "2020-01-02T03:04:05+01:00", at - 3600},
      {"a negative offset is added", "2020-01-02T03:04:05-07:00", at + 7 * 3600},
      {"fractional seconds are dropped", "2020-01-02T03:04:05.080821Z", at},
      {"no zone: the server's local time, UTC+05:30 here", "2020-01-02T03:04:05", at - (5 * 3600 + 30 * 60)},
      {"a lower-case t", "2020-01-02t03:04:05Z", at},
      {"a space for the T", "2020-01-02 03:04:05Z", at},
      {"the basic form, without hyphens and colons", "20200102T030405Z", at},
      {"the basic form with an offset", "20200102T030405+0100", at - 3600},
  };
  // Only EXPECT checks belong in this loop. An ASSERT would leave the function at once and skip
  // the lines that restore TZ, and later tests would run in the wrong zone.
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    Reading r = read(request_with({{kCurrentTime, "<CurrentTime>" + c.text + "</CurrentTime>"}}), current_time);
    EXPECT_TRUE(r.informed) << r.fault_string();
    EXPECT_EQ(r.seen, std::to_string(static_cast<long long>(c.seconds)));
  }
  // A variable that was not set has to be removed again, not set to some text, so the choice rests
  // on the pointer and not on old_tz.
  if (saved)
    setenv("TZ", old_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ReadingRules, ListItemLimit) {
  // Left open after the bracket: each case adds its number and the closing bracket and quote.
  const std::string declared = "soap-enc:arrayType=\"cwmp:ParameterValueStruct[";
  // The two ways to reach the limit differ by one. A declared size may be at most 100000, while a
  // list without one is read up to 100001 items and fails at the next. In the first case only two
  // items are sent, yet the count is 100000, because the size is the declared one and the missing
  // entries count.
  const struct {
    const char *why;
    std::string attribute;
    size_t items;
    std::string count;  // __size read, or "" when the request fails
  } kCases[] = {
      {"a declared size of 100000 is allowed", declared + "100000]\"", 2, "100000"},
      {"a declared size of 100001 fails before any item", declared + "100001]\"", 0, ""},
      {"without a declared size 100001 items are read", "", 100001, "100001"},
      {"without a declared size the 100002nd item fails", "", 100002, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    // The children can be as short as "<i/>" because items are taken whatever their name, which
    // keeps the largest request near 400 KB. This local text hides the function template `list`
    // inside the loop.
    std::string list = "<ParameterList " + c.attribute + ">" + repeated("<i/>", c.items) + "</ParameterList>";
    Reading r = read(request_with({{kParameterList, list}}), parameter_count);
    if (!c.count.empty()) {
      EXPECT_TRUE(r.informed) << r.fault_string();
      EXPECT_EQ(r.seen, c.count);
    } else {
      // The fault names the element at which reading stopped. A declared size that is too large is
      // refused at the list itself, before an item is read; without one it is the surplus child,
      // here "i". The number of items sent, 0 or not, tells the two apart.
      expect_fault(r, kClient,
                   "Validation constraint violation: occurrence constraint violation in element '" +
                       std::string(c.items ? "i" : "ParameterList") + "'");
    }
  }
}

}  // namespace
