// XPath queries on an answer's XML, by namespace and local name. Prefixes
// bound for the queries: env (SOAP 1.1 envelope), env12 (SOAP 1.2
// envelope), enc (SOAP 1.1 encoding), xsi, cwmp (urn:dslforum-org:cwmp-1-2).
#pragma once

#include <memory>
#include <string>

class XmlQuery {
 public:
  explicit XmlQuery(const std::string &xml);
  ~XmlQuery();
  // Owns the parsed document: moved, never copied.
  XmlQuery(XmlQuery &&) noexcept;
  XmlQuery &operator=(XmlQuery &&) noexcept;
  XmlQuery(const XmlQuery &) = delete;
  XmlQuery &operator=(const XmlQuery &) = delete;

  bool parsed() const { return doc_ != nullptr; }
  // Number of nodes the expression selects.
  int count(const std::string &xpath) const;
  // String value of the expression, e.g. "string(//faultstring)".
  std::string text(const std::string &xpath) const;

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;  // null when the text did not parse
};
