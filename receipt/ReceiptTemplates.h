#pragma once

#include <functional>

class CDC;
class CFont;
class QString;
class ReceiptWindow;
struct PrintScale;
struct ReceiptLook;

// A receipt font of a size in points and a face, its cell height taken from the screen's
// vertical resolution: as the layouts, the preview's measure and the reports all draw it.
void CreateReceiptFont(CFont& font, int pointSize, const QString& face, int ydpi);

// Where a receipt's text runs across a context, and its line pitch: the look's margin and offset
// and its line spacing at the window's scales. Receipts, the preview's measure and the reports
// all lay out between these.
struct ReceiptSpan
{
    int left = 0;
    int right = 0;
    int dy = 1; // never 0: a line spacing of 0 still gives a pitch to divide by
};
ReceiptSpan SpanOf(CDC& dc, const PrintScale& scale, const ReceiptLook& look);

// Where the pages of a receipt end. A roll cut to the receipt's length has one page as long as
// the receipt; sheets and rolls of a fixed length end their pages at the paper's length.
class ReceiptPages
{
public:
    virtual ~ReceiptPages() = default;
    // Device rows a page holds; 0 or less: one page, as long as the receipt.
    virtual int PageHeight() = 0;
    // Ends the page under way and starts the next. False when no further page could be started.
    virtual bool NextPage() = 0;
};

// Pages of one height, each next one started by the given function; counts the pages begun.
class FixedPages : public ReceiptPages
{
public:
    FixedPages(int height, std::function<bool()> next) : m_height(height), m_next(std::move(next)) {}
    int PageHeight() override { return m_height; }
    bool NextPage() override
    {
        if (!m_next || !m_next())
            return false;
        ++m_count;
        return true;
    }
    int Count() const { return m_count; }

private:
    int m_height;
    std::function<bool()> m_next;
    int m_count = 1;
};

// The two receipt layouts. Each draws the whole receipt from Receipt() onto a context whose
// document and page the caller has started, using the window's scales, shop name and switches
// and the look it is given (fonts, spacing, margins, logo, unit prices). They only draw: the content is left as it was.
// With pages, a row, the totals block or a remark line that would run past a page's end starts the next page instead,
// at the height the first page starts its text; the totals and remark always come after the last line.
void DrawTemplate01(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, ReceiptPages* pages = nullptr);
void DrawTemplate02(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, ReceiptPages* pages = nullptr);

// The layout the look chooses ("模板01#" or "模板02#").
void DrawReceipt(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, ReceiptPages* pages = nullptr);
