// Reading a PDF document as the tests and benchmarks check one, through libqpdf.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace read_pdf {

// The document at `path`; throws what the library throws for a file it cannot read.
inline std::unique_ptr<QPDF> open(const std::string& path)
{
    auto doc = std::make_unique<QPDF>();
    doc->setSuppressWarnings(true);
    doc->processFile(path.c_str());
    return doc;
}

inline std::vector<QPDFObjectHandle> pages(QPDF& doc)
{
    std::vector<QPDFObjectHandle> objects;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(doc).getAllPages())
        objects.push_back(page.getObjectHandle());
    return objects;
}

// The unpacked contents of a page, its streams one after another.
inline std::string contents(QPDFObjectHandle page)
{
    std::string text;
    QPDFObjectHandle value = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams = value.isArray() ? value.getArrayAsVector() : std::vector {value};
    for (QPDFObjectHandle stream : streams) {
        if (!stream.isStream())
            continue;
        const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        text.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    return text;
}

// The "Page N" text of every page of a document, in page order ("?" for a page without one).
inline std::vector<std::string> pageTexts(QPDF& doc)
{
    std::vector<std::string> texts;
    for (QPDFObjectHandle page : pages(doc)) {
        const std::string text = contents(page);
        const std::size_t at = text.find("(Page ");
        texts.push_back(at == std::string::npos ? "?" : text.substr(at + 1, text.find(')', at) - at - 1));
    }
    return texts;
}

inline std::vector<std::string> pageTexts(const std::string& path) { return pageTexts(*open(path)); }

// A name in the catalog, without its slash; empty when there is none.
inline std::string catalogName(QPDF& doc, const std::string& key)
{
    QPDFObjectHandle value = doc.getRoot().getKey("/" + key);
    return value.isName() ? value.getName().substr(1) : std::string();
}

inline bool hidesToolbar(QPDF& doc)
{
    QPDFObjectHandle preferences = doc.getRoot().getKey("/ViewerPreferences");
    if (!preferences.isDictionary())
        return false;
    QPDFObjectHandle hide = preferences.getKey("/HideToolbar");
    return hide.isBool() && hide.getBoolValue();
}

}  // namespace read_pdf
