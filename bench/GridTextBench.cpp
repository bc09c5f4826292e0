/*
 * Times how long the contact grid takes to show a new page of rows, in English and in Hindi. Page
 * builds rows from a language's word lists, DrawPages gives them to the grid and waits for the X
 * server after each page, and MeasureGridTexts alternates the languages in one window. Each
 * language has its own running page number, carried from call to call, so no page repeats and both
 * languages go through the same numbers.
 */
#include "GridTextBench.h"

#include "BenchTiming.h"
#include "ClientBenchTools.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "app/InterfaceFont.h"
#include "remotedb/SqlText.h"
#include "widgets/ShapedText.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <chrono>
#include <memory>
#include <string>

namespace {

// One language's texts: the column captions, and names, cities and the like that rows combine.
struct GridTexts {
    // The captions stand in the order of the row's values, after one for the running number. The
    // lists must not be empty, since Page takes remainders by their sizes.
    const char* code;
    std::vector<std::string> headers, first, last, city, company;
    std::string street;
};

const GridTexts& English()
{
    static const GridTexts texts{"en-US",
                                 {"Number", "First name", "Last name", "Mobile", "E-mail", "Company", "City",
                                  "Street", "Pin code"},
                                 {"Aarav", "Vivaan", "Aditya", "Krishna", "Ishaan", "Priya", "Ananya", "Kavya",
                                  "Shreya", "Rohan"},
                                 {"Sharma", "Verma", "Gupta", "Mishra", "Trivedi", "Chaturvedi", "Srivastava",
                                  "Pandey", "Agrawal", "Dwivedi"},
                                 {"Delhi", "Prayagraj", "Kanpur", "Lucknow", "Varanasi"},
                                 {"Kumar Traders", "Shri Ram Stores", "Ganga Textiles"},
                                 "Station Road"};
    return texts;
}

// The same in Devanagari: vowel signs before their consonants (प्रिया), conjuncts (श्रीवास्तव,
// द्विवेदी) and the reph (शर्मा) on every row.
const GridTexts& Hindi()
{
    // Each list is as long as its English counterpart, so a given row number picks the matching
    // entry in both languages.
    static const GridTexts texts{"hi-IN",
                                 {"क्रमांक", "पहला नाम", "उपनाम", "मोबाइल", "ई-मेल", "कंपनी", "शहर", "सड़क",
                                  "पिन कोड"},
                                 {"आरव", "विवान", "आदित्य", "कृष्ण", "ईशान", "प्रिया", "अनन्या", "काव्या",
                                  "श्रेया", "रोहन"},
                                 {"शर्मा", "वर्मा", "गुप्ता", "मिश्रा", "त्रिवेदी", "चतुर्वेदी", "श्रीवास्तव",
                                  "पाण्डेय", "अग्रवाल", "द्विवेदी"},
                                 {"दिल्ली", "प्रयागराज", "कानपुर", "लखनऊ", "वाराणसी"},
                                 {"कुमार ट्रेडर्स", "श्री राम स्टोर्स", "गंगा टेक्सटाइल्स"},
                                 "स्टेशन मार्ग"};
    return texts;
}

constexpr int kRowsPerPage = 20;

// Page page of the language's rows; the street numbers make every page's texts new.
RowTextMap Page(const GridTexts& texts, int page)
{
    RowTextMap rows;
    for (int row = 0; row < kRowsPerPage; ++row) {
        // Rows are numbered through all pages: page 2, row 3 is n = 43, with the key
        // "00000044_c43". The zero padding makes the keys' text order the same as their number
        // order.
        const int n = page * kRowsPerPage + row;
        char key[32];
        std::snprintf(key, sizeof key, "%08d_c%d", n + 1, n);
        // Different divisors let the lists advance at different paces. For n = 43 in English:
        // first name 3 (Krishna), last name 14 % 10 = 4 (Trivedi), company 1, city 21 % 5 = 1
        // (Prayagraj), then "44 Station Road" and 110044.
        const std::string values[] = {texts.first[n % texts.first.size()],
                                      texts.last[(n / 3) % texts.last.size()],
                                      "98" + std::to_string(10000000 + n * 7919 % 9000000),
                                      "user" + std::to_string(n) + "@example.in",
                                      texts.company[n % texts.company.size()],
                                      texts.city[(n / 2) % texts.city.size()],
                                      std::to_string(n + 1) + " " + texts.street,
                                      std::to_string(110001 + n % 900)};
        std::string text;
        for (const std::string& value : values) {
            // The first value is a name and never empty, so an empty text means that no separator
            // is due yet.
            if (!text.empty())
                text += '$';
            rowtext::AppendEscapedValue(text, value);
        }
        rows[key] = text;
    }
    return rows;
}

// The median time of drawing kGridPages new pages in the language, in milliseconds.
double DrawPages(Fl_Double_Window& window, Ctallowpine_addressbookTabView& grid, const GridTexts& texts,
                 int& pageNumber)
{
    std::string all;
    for (const std::string& header : texts.headers)
        all += header;
    // The font is chosen for the captions' characters plus the digits and signs that numbers and
    // addresses need.
    ApplyInterfaceFont(all + "0123456789@.");
    shapedtext::SetLanguage(texts.code);
    IntTextMap headers;
    for (size_t i = 0; i < texts.headers.size(); ++i)
        headers[static_cast<int>(i)] = texts.headers[i];
    // One page is drawn untimed after the switch, so that the cost of changing font and captions
    // stays out of the figures. A call thus uses 61 page numbers: from 0, page 0 is untimed and 1
    // to 60 are timed.
    grid.SetData(headers, Page(texts, pageNumber++), 1);
    window.redraw();
    DrawNow();
    std::vector<double> times;
    for (int i = 0; i < kGridPages; ++i) {
        // Built before the clock starts, so composing the texts is not measured.
        RowTextMap rows = Page(texts, pageNumber);
        const auto start = std::chrono::steady_clock::now();
        // The last argument is the number of the page's first row, counted from 1: page 3 starts
        // at 61, in step with the keys.
        grid.SetData(headers, std::move(rows), static_cast<uint32_t>(pageNumber * kRowsPerPage + 1));
        grid.redraw();
        DrawNow();
        times.push_back(Seconds(start) * 1000);
        ++pageNumber;
    }
    return Median(times);
}

} // namespace

bool MeasureGridTexts(int rounds, std::vector<GridTextRound>& measured)
{
    Fl_Double_Window window(900, 520, "grid");
    // Created while the window is still the open FLTK group, which makes the grid its child; end()
    // closes the group.
    Ctallowpine_addressbookTabView grid(0, 0, 900, 520, "tallowpine_addressbook", "en-US");
    grid.col_header(1);
    grid.col_resize(1);
    window.end();
    window.show();
    // Mapped and exposed once before anything is timed.
    const auto shown = std::chrono::steady_clock::now();
    // Waiting through Fl::wait handles the window's first events, which a plain sleep would leave
    // in the queue.
    while (Seconds(shown) < 0.5)
        Fl::wait(0.05);
    if (!window.shown() || !window.visible())
        return false;
    DrawNow();
    // Two counters starting alike give both languages the same row numbers in every round.
    int englishPage = 0, hindiPage = 0;
    // A round that is not counted first, to open the fonts and fill the captions' shapes.
    DrawPages(window, grid, English(), englishPage);
    DrawPages(window, grid, Hindi(), hindiPage);
    for (int round = 0; round < rounds; ++round) {
        GridTextRound figures;
        // Taking turns at going first keeps a steady drift of the machine's speed from always
        // favouring the same language.
        if (round % 2 == 0) {
            figures.englishMilliseconds = DrawPages(window, grid, English(), englishPage);
            figures.hindiMilliseconds = DrawPages(window, grid, Hindi(), hindiPage);
        } else {
            figures.hindiMilliseconds = DrawPages(window, grid, Hindi(), hindiPage);
            figures.englishMilliseconds = DrawPages(window, grid, English(), englishPage);
        }
        measured.push_back(figures);
    }
    window.hide();
    ApplyInterfaceFont("");
    return true;
}
