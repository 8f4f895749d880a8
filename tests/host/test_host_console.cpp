/*
 * Checks the host console paths. HostSystem_PutChar and HostSystem_WriteText keep bytes pending in
 * outputBuffer until the outputChar callback accepts them. A KeyInputQueue feeds
 * HostSystem_ReadKey and HostSystem_ReadConsoleLine, and a stop flag ends writes and reads early.
 * HostSystem_ScanText is a scanf-like engine that hands each converted item to a ScanSink, and
 * HostSystem_ReadLine reads lines from opened files. Collector stands in for the output callback
 * and can refuse bytes past a limit or raise the stop flag after a given count. Several tests run
 * writer or producer threads to check counts, order and buffer bounds under concurrency.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/console.h"
#include "host/keyqueue.h"
#include "platform/clock.h"
#include "tests/platform/scratch_dir.h"

namespace {

// acceptLimit caps how many bytes `bytes` may hold before Collect refuses. When stopAfter is set,
// it receives 1 once `bytes` reaches stopAt.
struct Collector {
    std::string bytes;
    int32_t acceptLimit = -1;  // -1: accept everything
    int32_t* stopAfter = nullptr;
    int32_t stopAt = 0;
};

bool Collect(void* ctx, uint8_t b) {
    auto* c = static_cast<Collector*>(ctx);
    // Returning false refuses the byte without storing it, so HostSystem keeps that byte pending.
    if (c->acceptLimit >= 0 && static_cast<int32_t>(c->bytes.size()) >= c->acceptLimit) return false;
    c->bytes.push_back(static_cast<char>(b));
    if (c->stopAfter != nullptr && static_cast<int32_t>(c->bytes.size()) == c->stopAt) *c->stopAfter = 1;
    return true;
}

void Install(HostSystem* h, Collector* c) {
    HostSystemCallbacks cb;
    // Every other callback is zeroed; only context and outputChar are set.
    std::memset(&cb, 0, sizeof cb);
    cb.context = c;
    cb.outputChar = Collect;
    HostSystem_SetCallbacks(h, &cb);
}

void PushText(HostSystem* h, const std::string& s) {
    // An ASSERT inside this helper ends the helper on failure, not the calling test.
    for (char c : s) ASSERT_EQ(KeyInputQueue_Push(HostSystem_GetInputQueue(h), static_cast<uint8_t>(c)), 1);
}

}  // namespace

TEST(ConsoleOutput, DefaultCallbackKeepsBytesPendingUpToTheLimit) {
    HostSystem h;
    // With no callback, bytes collect in outputBuffer. 4095 fit and index 4095 holds the NUL, so
    // the next byte is refused with -1.
    for (int i = 0; i < 4095; ++i) ASSERT_EQ(HostSystem_PutChar(&h, 'a'), 1) << i;
    EXPECT_EQ(HostSystem_PutChar(&h, 'b'), -1);
    EXPECT_EQ(h.outputCount, 4095);
    EXPECT_EQ(h.outputBuffer[4094], 'a');
    EXPECT_EQ(h.outputBuffer[4095], '\0');
    // Length 0 means the text runs to its NUL. The return counts the 3 bytes handed over, although
    // the full buffer stored none of them.
    EXPECT_EQ(HostSystem_WriteText(&h, "xyz", 0), 3);  // handed over, all lost
    EXPECT_EQ(h.outputCount, 4095);
}

TEST(ConsoleOutput, RefusedBytesMoveToTheFront) {
    HostSystem h;
    for (char c : std::string("abcd")) HostSystem_PutChar(&h, static_cast<uint8_t>(c));
    Collector col;
    col.acceptLimit = 2;
    Install(&h, &col);
    // The pending "abcd" are offered before the new byte. The callback takes a and b and refuses
    // c, so c, d and e stay pending, moved to the front of the buffer.
    EXPECT_EQ(HostSystem_PutChar(&h, 'e'), 1);
    EXPECT_EQ(col.bytes, "ab");
    EXPECT_EQ(h.outputCount, 3);
    EXPECT_EQ(std::string(h.outputBuffer), "cde");
    col.acceptLimit = -1;
    // With no limit, this call passes the pending "cde" and then 'f', which empties the buffer.
    EXPECT_EQ(HostSystem_PutChar(&h, 'f'), 1);
    EXPECT_EQ(col.bytes, "abcdef");
    EXPECT_EQ(h.outputCount, 0);
    EXPECT_EQ(h.outputBuffer[0], '\0');
}

TEST(ConsoleOutput, WriteText) {
    HostSystem h;
    Collector col;
    Install(&h, &col);
    // Empty text, or null text with any length, writes nothing and returns 0.
    EXPECT_EQ(HostSystem_WriteText(&h, "", 0), 0);
    EXPECT_EQ(HostSystem_WriteText(&h, nullptr, 0), 0);
    EXPECT_EQ(HostSystem_WriteText(&h, nullptr, 5), 0);
    EXPECT_EQ(HostSystem_WriteText(&h, "abc", 2), 2);
    // Length 2 writes only "ab" of "abc".
    EXPECT_EQ(HostSystem_WriteText(&h, "x\0y", 3), 3);  // an explicit length passes NUL bytes
    EXPECT_EQ(col.bytes, std::string("abx\0y", 5));
    EXPECT_EQ(HostSystem_WriteText(nullptr, "abc", 0), 0);

    // The Collector sets the flag as it stores the third byte. WriteText checks the flag between
    // bytes, so it returns 3. The flag is never cleared, so the next call writes 0.
    int32_t stop = 0;
    HostSystem_SetStopFlag(&h, &stop);
    col.bytes.clear();
    col.stopAfter = &stop;
    col.stopAt = 3;
    EXPECT_EQ(HostSystem_WriteText(&h, "abcdef", 0), 3);  // the flag stops the writing
    EXPECT_EQ(col.bytes, "abc");
    EXPECT_EQ(HostSystem_WriteText(&h, "abcdef", 0), 0);
}

TEST(ConsoleOutput, ConcurrentWritersNeverOverrunTheBuffer) {
    {
        HostSystem h;  // default callback: the buffer fills and stays full
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&h] {
                for (int i = 0; i < 3000; ++i) HostSystem_PutChar(&h, 'w');
            });
        }
        for (auto& w : writers) w.join();
        // Four threads try 12000 bytes in all, yet exactly 4095 are stored and the NUL after them
        // is kept.
        EXPECT_EQ(h.outputCount, 4095);
        EXPECT_EQ(std::strlen(h.outputBuffer), 4095u);
    }
    HostSystem h;
    Collector col;
    Install(&h, &col);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&h, t] {
            // Four threads each write a 500-byte run four times: 4 × 4 × 500 = 8000 bytes.
            std::string text(500, static_cast<char>('a' + t));
            for (int i = 0; i < 4; ++i) HostSystem_WriteText(&h, text.c_str(), 0);
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(col.bytes.size(), 8000u);
    EXPECT_EQ(h.outputCount, 0);
    // Each WriteText call reaches the callback unbroken.
    for (size_t i = 0; i < col.bytes.size(); i += 500) {
        // Runs start at multiples of 500, so a run holding two letters shows that two calls were
        // interleaved.
        EXPECT_EQ(col.bytes.substr(i, 500), std::string(500, col.bytes[i])) << i;
    }
}

TEST(KeyQueue, CapacityAndOrder) {
    KeyInputQueue q;
    EXPECT_EQ(KeyInputQueue_Pop(&q), -1);
    // 4095 keys fit. The next push returns 0 and the key is not stored.
    for (int i = 0; i < 4095; ++i) ASSERT_EQ(KeyInputQueue_Push(&q, static_cast<uint8_t>(i)), 1);
    EXPECT_EQ(KeyInputQueue_Push(&q, 0xAA), 0);  // dropped
    EXPECT_EQ(KeyInputQueue_Count(&q), 4095);
    // Keys leave in push order. Each was cast to uint8_t, so key 256 pops as 0.
    for (int i = 0; i < 4095; ++i) ASSERT_EQ(KeyInputQueue_Pop(&q), i & 0xFF) << i;
    EXPECT_EQ(KeyInputQueue_Pop(&q), -1);
    EXPECT_EQ(KeyInputQueue_Count(&q), 0);
    KeyInputQueue_Push(&q, 0xFF);
    // Key 0xFF pops as 255, so it can never be mistaken for the empty result -1.
    EXPECT_EQ(KeyInputQueue_Pop(&q), 255);
    EXPECT_EQ(KeyInputQueue_Pop(nullptr), -1);
    EXPECT_EQ(KeyInputQueue_Push(nullptr, 1), 0);
}

TEST(KeyQueue, ProducerAndConsumerThreads) {
    KeyInputQueue q;
    constexpr int kKeys = 60000;
    std::atomic<int> maxSeen{0};
    // The producer retries whenever the queue is full. maxSeen records the largest count it
    // observes, which must stay within the 4095-key capacity.
    std::thread producer([&] {
        for (int i = 0; i < kKeys;) {
            if (KeyInputQueue_Push(&q, static_cast<uint8_t>(i * 7))) {
                ++i;
            } else {
                std::this_thread::yield();
            }
            int n = KeyInputQueue_Count(&q);
            if (n > maxSeen.load()) maxSeen = n;
        }
    });
    std::vector<int> got;
    got.reserve(kKeys);
    while (static_cast<int>(got.size()) < kKeys) {
        int k = KeyInputQueue_Pop(&q);
        if (k == -1) {
            std::this_thread::yield();
            continue;
        }
        got.push_back(k);
    }
    producer.join();
    // The order check uses the same cast: key 40 was pushed as 280 & 0xFF = 24.
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], (i * 7) & 0xFF) << i;
    EXPECT_LE(maxSeen.load(), 4095);
    EXPECT_EQ(KeyInputQueue_Pop(&q), -1);
}

TEST(ConsoleInput, ReadKey) {
    HostSystem h;
    PushText(&h, "ab");
    EXPECT_EQ(HostSystem_ReadKey(&h), 'a');
    EXPECT_EQ(HostSystem_ReadKey(&h), 'b');
    int32_t stop = 1;
    HostSystem_SetStopFlag(&h, &stop);
    // With the queue empty and the stop flag set, the call returns -1 instead of waiting.
    EXPECT_EQ(HostSystem_ReadKey(&h), -1);  // empty and stopping
    EXPECT_EQ(HostSystem_ReadKey(nullptr), -1);
    KeyInputQueue* q = h.inputQueue;
    // A HostSystem with no queue returns -1; the queue is put back for the next step.
    h.inputQueue = nullptr;
    EXPECT_EQ(HostSystem_ReadKey(&h), -1);
    h.inputQueue = q;
    // A key that arrives while waiting is delivered.
    stop = 0;
    // With the flag cleared, ReadKey waits until the thread pushes 'z' about 30 ms later.
    std::thread later([&h] {
        Platform_SleepMs(30);
        KeyInputQueue_Push(HostSystem_GetInputQueue(&h), 'z');
    });
    EXPECT_EQ(HostSystem_ReadKey(&h), 'z');
    later.join();
}

TEST(ConsoleInput, ReadConsoleLine) {
    HostSystem h;
    char buf[HOST_CONSOLE_LINE_SIZE];
    PushText(&h, "ab\r");
    // The CR ends the line and is not stored; the return is the length.
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ab");
    PushText(&h, "\r");
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // A line longer than the buffer: the rest of the line is dropped.
    PushText(&h, "abcdefghij\nxy\n");
    char small[8];
    // An 8-byte buffer takes 7 characters and the NUL. "hij" and the line feed are dropped, so the
    // next call starts at "xy".
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, small, sizeof small), 7);
    EXPECT_STREQ(small, "abcdefg");
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, small, sizeof small), 2);
    EXPECT_STREQ(small, "xy");
    // The stop flag (any non-zero value) ends the line with what was read.
    int32_t stop = 2;
    HostSystem_SetStopFlag(&h, &stop);
    PushText(&h, "pq");
    // No line end was pushed, so the read ends on the stop flag with the two bytes read.
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "pq");
    // A null buffer or a zero size reads nothing and returns 0.
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, nullptr, 5), 0);
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, buf, 0), 0);
}

TEST(ConsoleInput, FullLengthLine) {
    HostSystem h;
    int32_t stop = 0;
    HostSystem_SetStopFlag(&h, &stop);
    // The producer pushes 5000 'k' bytes, a line feed and "next\n", sleeping 1 ms whenever the
    // queue is full.
    std::thread producer([&h] {
        KeyInputQueue* q = HostSystem_GetInputQueue(&h);
        std::string keys(5000, 'k');
        keys += "\nnext\n";
        for (size_t i = 0; i < keys.size();) {
            if (KeyInputQueue_Push(q, static_cast<uint8_t>(keys[i]))) ++i;
            else Platform_SleepMs(1);
        }
    });
    std::vector<char> buf(HOST_CONSOLE_LINE_SIZE + 16, 'Z');
    // The line is cut at 4095 characters. The 'Z' at index HOST_CONSOLE_LINE_SIZE shows nothing
    // was written past the stated size.
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, buf.data(), HOST_CONSOLE_LINE_SIZE), 4095);
    EXPECT_EQ(std::strlen(buf.data()), 4095u);
    EXPECT_EQ(buf[HOST_CONSOLE_LINE_SIZE], 'Z');
    // The 905 'k' bytes beyond the cut are dropped up to the line feed, so the next line is
    // "next".
    EXPECT_EQ(HostSystem_ReadConsoleLine(&h, buf.data(), HOST_CONSOLE_LINE_SIZE), 4);
    EXPECT_STREQ(buf.data(), "next");
    producer.join();
}

namespace {

// One item handed to the sink. number is used for %d, and text is used for %s, %c and %[.
struct Item {
    char conv;
    int32_t number;
    std::string text;
    bool operator==(const Item& o) const { return conv == o.conv && number == o.number && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << i.conv << ":" << i.number << ":\"" << i.text << "\"";
}

// Checks that items arrive with indexes 0, 1, 2 in order and copies each text by its length. Every
// item but %c must also be NUL-terminated at that length. Returning true accepts the item.
bool StoreItem(void* ctx, int32_t index, char conv, int32_t number, const char* text, int32_t length) {
    auto* items = static_cast<std::vector<Item>*>(ctx);
    EXPECT_EQ(index, static_cast<int32_t>(items->size()));
    items->push_back({conv, number, text != nullptr ? std::string(text, static_cast<size_t>(length)) : ""});
    if (conv != 'c' && text != nullptr) {
        EXPECT_EQ(text[length], '\0');
    }
    return true;
}

// Also checks that the engine's result equals the number of items the sink received.
std::vector<Item> Scan(const char* line, const char* format, int32_t* result) {
    std::vector<Item> items;
    ScanSink sink{&items, StoreItem};
    *result = HostSystem_ScanText(line, format, &sink);
    EXPECT_EQ(*result, static_cast<int32_t>(items.size()));
    return items;
}

}  // namespace

TEST(ScanEngine, Conversions) {
    using V = std::vector<Item>;
    struct Case {
        const char* line;
        const char* format;
        V want;
    } cases[] = {
        {"  -12 x", "%d", V{{'d', -12, ""}}},
        {"abc", "%d", V{}},
        {"12345", "%3d", V{{'d', 123, ""}}},
        {"-12345", "%3d", V{{'d', -12, ""}}},  // the sign counts towards the width
        {"- 5", "%d", V{}},
        {"+5", "%d", V{}},
        {"4294967297", "%d", V{{'d', 1, ""}}},  // wraps in 32 bits
        {"2147483648", "%d", V{{'d', INT32_MIN, ""}}},
        {"12 34", "%d%d", V{{'d', 12, ""}, {'d', 34, ""}}},
        {"hello world", "%s %s", V{{'s', 0, "hello"}, {'s', 0, "world"}}},
        {"hello", "%3s%s", V{{'s', 0, "hel"}, {'s', 0, "lo"}}},
        {"one", "%s%s", V{{'s', 0, "one"}, {'s', 0, ""}}},  // an empty word still counts
        {"ab", "%3c", V{}},
        {"abc", "%3c", V{{'c', 0, "abc"}}},
        {" x", "%c", V{{'c', 0, " "}}},  // %c skips nothing
        {"", "%c", V{}},
        {"k=5", "k=%d", V{{'d', 5, ""}}},
        {"j=5", "k=%d", V{}},
        {"abc123", "%[a-z]%d", V{{'[', 0, "abc"}, {'d', 123, ""}}},
        {"abc123", "%[^0-9]", V{{'[', 0, "abc"}}},
        {"]]a", "%[]]", V{{'[', 0, "]]"}}},
        {"a-b-c", "%[a-]", V{{'[', 0, "a-"}}},
        {"xyz", "%2[xyz]", V{{'[', 0, "xy"}}},
        {" ab", "%[ab]", V{{'[', 0, ""}}},              // no white space skipped
        {"\xb0\xa1", "%[\x80-\xff]", V{{'[', 0, ""}}},  // bounds compare as signed bytes
        {"\xb0\xa1", "%[\xb0\xa1]", V{{'[', 0, "\xb0\xa1"}}},
        {"100%", "%d%%", V{{'d', 100, ""}}},
        {"100x", "%d%%%d", V{{'d', 100, ""}}},
        {"5", "%d%", V{{'d', 5, ""}}},  // a "%" at the end of the format
        {"  7", " %c", V{{'c', 0, "7"}}},
        {"a \t b", "a \t b%d", V{}},
        {"5", "", V{}},
        {"5", "%q", V{}},
    };
    // Each case compares the full list of items, so a wrong value, a missing item or an extra item
    // all fail.
    for (const auto& c : cases) {
        int32_t result;
        EXPECT_EQ(Scan(c.line, c.format, &result), c.want) << "line \"" << c.line << "\" format \"" << c.format << "\"";
    }
}

TEST(ScanEngine, SinkCanRefuseAndNullSinkCounts) {
    // With no sink the engine still counts its conversions.
    EXPECT_EQ(HostSystem_ScanText("1 2 3", "%d %d %d", nullptr), 3);
    // This sink accepts only index 0, so the scan stops after the first item and returns 1.
    ScanSink refuse{nullptr, [](void*, int32_t index, char, int32_t, const char*, int32_t) { return index < 1; }};
    EXPECT_EQ(HostSystem_ScanText("1 2 3", "%d %d %d", &refuse), 1);
    // A null line or a null format returns 0.
    EXPECT_EQ(HostSystem_ScanText(nullptr, "%d", nullptr), 0);
    EXPECT_EQ(HostSystem_ScanText("1", nullptr, nullptr), 0);
}

TEST(ScanEngine, HostileFormatsAndLines) {
    std::string longLine(4095, 'a');
    std::string set = "%[";
    // The set holds every byte from 1 to 255, with ']' replaced by 'x' so the set does not close
    // early. The whole 4095-byte line therefore matches.
    for (int c = 1; c < 256; ++c) set.push_back(static_cast<char>(c == ']' ? 'x' : c));
    set += "]";
    int32_t r;
    auto items = Scan(longLine.c_str(), set.c_str(), &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(items[0].text.size(), 4095u);
    // With a width too large for 32 bits, %s still converts the word. %c finds too few characters
    // and converts nothing.
    EXPECT_EQ(HostSystem_ScanText(longLine.c_str(), "%99999999999999999999s", nullptr), 1);
    EXPECT_EQ(HostSystem_ScanText(longLine.c_str(), "%99999999999999999999c", nullptr), 0);
    // Sets left unclosed at the end of the format still produce one item.
    EXPECT_EQ(HostSystem_ScanText("abc", "%[", nullptr), 1);
    EXPECT_EQ(HostSystem_ScanText("abc", "%[^", nullptr), 1);
    EXPECT_EQ(HostSystem_ScanText("abc", "%[a-", nullptr), 1);
    uint32_t seed = 1;
    for (int i = 0; i < 2000; ++i) {
        char line[24], fmt[24];
        // Builds 2000 random pairs from small alphabets of format characters. Only the absence of
        // crashes and out-of-bounds reads is checked.
        for (int k = 0; k < 23; ++k) {
            seed = seed * 1103515245u + 12345u;
            line[k] = "ab1 -%[]^9\t\xb0"[(seed >> 16) % 13];
            seed = seed * 1103515245u + 12345u;
            fmt[k] = "%dsc[]^-a1 2\t9"[(seed >> 16) % 14];
        }
        line[23] = fmt[23] = '\0';
        // Ends the line at a random index from 0 to 23, so its length varies.
        line[(seed >> 8) % 24] = '\0';
        HostSystem_ScanText(line, fmt, nullptr);
    }
}

TEST(ScanEngine, ScanFormatReadsOneConsoleLine) {
    HostSystem h;
    PushText(&h, "42 word\nrest\n");
    int32_t r;
    std::vector<Item> items;
    ScanSink sink{&items, StoreItem};
    // ScanFormat takes one line from the key queue and scans it. The second call reads the
    // following line.
    r = HostSystem_ScanFormat(&h, "%d %s", &sink);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(items, (std::vector<Item>{{'d', 42, ""}, {'s', 0, "word"}}));
    items.clear();
    EXPECT_EQ(HostSystem_ScanFormat(&h, "%s", &sink), 1);
    EXPECT_EQ(items[0].text, "rest");
}

TEST(HostFileLines, ReadLine) {
    ScratchDir d;
    HostSystem h;
    d.Write("f", "ab\r\ncd");
    int32_t f = HostSystem_OpenFile(&h, (d / "f").c_str(), 1);
    // Handles below 3 are not expected for an opened file.
    ASSERT_GE(f, 3);
    char buf[16];
    // The CR LF ending is removed. A last line with no line feed is still returned, and the end of
    // the file gives 0.
    EXPECT_EQ(HostSystem_ReadLine(&h, f, buf, 15), 2);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(HostSystem_ReadLine(&h, f, buf, 15), 2);
    EXPECT_STREQ(buf, "cd");
    EXPECT_EQ(HostSystem_ReadLine(&h, f, buf, 15), 0);
    HostSystem_CloseFile(&h, f);

    d.Write("g", "abcdefgh\n");
    f = HostSystem_OpenFile(&h, (d / "g").c_str(), 1);
    char small[4] = {'Z', 'Z', 'Z', 'Z'};
    // A limit of 3 stores "abc" and a NUL in small[3]. Unlike the console read, the rest of the
    // line is kept for the next call.
    EXPECT_EQ(HostSystem_ReadLine(&h, f, small, 3), 3);
    EXPECT_STREQ(small, "abc");
    int32_t stop = 1;
    HostSystem_SetStopFlag(&h, &stop);
    // The stop flag makes the call return 0 without consuming input, so the next read continues at
    // 'd'.
    EXPECT_EQ(HostSystem_ReadLine(&h, f, buf, 15), 0);
    stop = 0;
    EXPECT_EQ(HostSystem_ReadLine(&h, f, buf, 15), 5);
    EXPECT_STREQ(buf, "defgh");
    HostSystem_CloseFile(&h, f);
    // An invalid handle returns 0.
    EXPECT_EQ(HostSystem_ReadLine(&h, -1, buf, 15), 0);

    h.callbacks.read = nullptr;
    // With no read callback, or with a null host, the call returns -1.
    EXPECT_EQ(HostSystem_ReadLine(&h, 5, buf, 15), -1);
    EXPECT_EQ(HostSystem_ReadLine(nullptr, 5, buf, 15), -1);
}
