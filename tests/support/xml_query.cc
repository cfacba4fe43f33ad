/*
 * Parses an answer into a libxml tree once, in the constructor, and evaluates each XPath
 * expression against that tree on demand. Text that does not parse leaves doc_ null, and the
 * queries then return -1 or "<unparsed>" instead of failing. The evaluations share one XPath
 * context, so const queries on one object must not run in two threads at once.
 */
#include "xml_query.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <type_traits>

struct XmlQuery::Doc {
  xmlDocPtr doc = nullptr;
  xmlXPathContextPtr context = nullptr;

  Doc() = default;
  Doc(const Doc &) = delete;
  Doc &operator=(const Doc &) = delete;
  ~Doc() {
    if (context) xmlXPathFreeContext(context);
    if (doc) xmlFreeDoc(doc);
  }
};

XmlQuery::XmlQuery(const std::string &xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "answer.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return;
  doc_ = std::make_unique<Doc>();
  doc_->doc = doc;
  doc_->context = xmlXPathNewContext(doc);
  const char *bindings[][2] = {
      {"env", "http://schemas.xmlsoap.org/soap/envelope/"},
      {"env12", "http://www.w3.org/2003/05/soap-envelope"},
      {"enc", "http://schemas.xmlsoap.org/soap/encoding/"},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
      {"cwmp", "urn:dslforum-org:cwmp-1-2"},
  };
  // Expressions see these prefixes only; the answer may use others for the same URIs.
  for (auto &b : bindings)
    xmlXPathRegisterNs(doc_->context, reinterpret_cast<const xmlChar *>(b[0]), reinterpret_cast<const xmlChar *>(b[1]));
}

// Defaulted here, where Doc is complete, because destroying the unique_ptr needs its destructor.
XmlQuery::~XmlQuery() = default;
XmlQuery::XmlQuery(XmlQuery &&) noexcept = default;
XmlQuery &XmlQuery::operator=(XmlQuery &&) noexcept = default;

// Gives -1 for unparsed text or an invalid expression, and 0 when nothing matches or the result is
// a number or string.
int XmlQuery::count(const std::string &xpath) const {
  if (!doc_) return -1;
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath.c_str()), doc_->context);
  if (!result) return -1;
  int n = result->nodesetval ? result->nodesetval->nodeNr : 0;
  xmlXPathFreeObject(result);
  return n;
}

std::string XmlQuery::text(const std::string &xpath) const {
  if (!doc_) return "<unparsed>";
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath.c_str()), doc_->context);
  if (!result) return "<bad xpath>";
  // A node set yields its first node's text, an empty one "".
  xmlChar *value = xmlXPathCastToString(result);
  std::string text(reinterpret_cast<const char *>(value));
  xmlFree(value);
  xmlXPathFreeObject(result);
  return text;
}

// Owning a raw libxml document: copying would free it twice.
static_assert(!std::is_copy_constructible_v<XmlQuery> && std::is_nothrow_move_constructible_v<XmlQuery>);
