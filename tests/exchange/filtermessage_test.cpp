/*
 * Checks the helpers that turn a message into the texts the filter judges: percent-escape
 * decoding, the shown form of an address, and the fields FormFilterTexts takes from a loaded
 * header file or from a parsed full message. The judgement test builds a TFilter on a fresh
 * temporary directory and fills TFilterTexts by hand. It then changes one list or setting at a
 * time, so each expected decision follows from the step before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "exchange/filter.h"
#include "exchange/filtermessage.h"
#include "message/codecs.h"
#include "message/mailmessage.h"

using namespace quill;

namespace {

TEST(FilterTexts, PercentEscapesAndShownAddresses) {
  // A "%" is decoded only when two hex digits follow it: "%25" gives "%" and "%41" gives "A",
  // while "%4g", a lone "%" and a trailing "%2" stay as written.
  EXPECT_EQ(DecodePercentEscapes("100%25 %41%4g% %2"), "100% A%4g% %2");
  // Each escape yields one raw byte, whichever letter case its hex digits use.
  EXPECT_EQ(DecodePercentEscapes("%e4%C4"), "\xE4\xC4");
  // A name is quoted and put right before the bracketed address with no space between; an empty
  // name leaves the bare address.
  EXPECT_EQ(Formataddress("Anna", "a@x.de"), "\"Anna\"<a@x.de>");
  EXPECT_EQ(Formataddress("", "a@x.de"), "a@x.de");
}

TEST(FilterTexts, FormedFromAFetchedHeader) {
  TMailMessage m;
  ASSERT_TRUE(m.LoadFromFile(std::string(QUILLPOST_TEST_DATA) + "/exchange/spam-header.eml"));
  TFilterTexts t = FormFilterTexts(m);
  EXPECT_EQ(t.sender, "\"J\xFCrgen M\xFCller\"<juergen@spam.example>");
  EXPECT_EQ(t.sender_address, "juergen@spam.example");
  EXPECT_EQ(t.subject, "Gro\xDF" "er Gewinn 100%25 sicher");
  EXPECT_EQ(t.recipients, "\"Ich, selbst\"<ich@x.de>,\"Anna\"<anna@x.de>,list@verein.de");
  // to_text is the names joined by commas, a space, then the addresses joined by commas; the name
  // holding a comma keeps its quotes.
  EXPECT_EQ(t.to_text, "\"Ich, selbst\",Anna ich@x.de,anna@x.de");
  // Decoded words and "%" escapes for the general list, untouched for the patterns.
  EXPECT_NE(t.header_lines.find("\r\nSubject: Gro\xDF" "er Gewinn 100% sicher\r\n"), std::string::npos);
  EXPECT_NE(t.header_lines.find("X-Tracking: http://t.example/A%4g%\r\n"), std::string::npos);
  EXPECT_NE(t.raw_header_lines.find("Subject: =?iso-8859-1?Q?Gro=DFer_Gewinn?= 100%25 sicher\r\n"),
            std::string::npos);
  // The raw lines begin with the file's first header line; with its CRLF that line is exactly 31
  // bytes.
  EXPECT_EQ(t.raw_header_lines.substr(0, 31), "Return-Path: <x@spam.example>\r\n");
  EXPECT_EQ(t.body, "");

  TMailMessage full;
  full.ParseText("From: a@b.de\r\nSubject: x\r\n\r\nZeile 1\r\nZeile 2\r\n", true);
  // The body's lines are joined by CRLF and the final line break is dropped.
  EXPECT_EQ(FormFilterTexts(full).body, "Zeile 1\r\nZeile 2");
  EXPECT_EQ(FormFilterTexts(full).sender, "a@b.de");
}

// The fetch run's order: positive lists before everything, the body list
// only after the header checks and never for a positive message.
TEST(FilterTexts, JudgementFollowsTheFetchOrder) {
  char tmpl[] = "/tmp/quill-judge-XXXXXX";
  TFilter f(std::string(::mkdtemp(tmpl)) + "/");
  TFilterTexts t;
  t.sender = "\"Anna\"<anna@x.de>";
  t.sender_address = "anna@x.de";
  t.subject = "Hallo Welt";
  t.recipients = "ich@x.de";
  t.to_text = " ich@x.de";
  t.raw_header_lines = t.header_lines = "From: anna@x.de\r\nSubject: Hallo Welt";
  t.body = "Viagra";
  // decide reruns the whole judgement on the current t and f; with_body says whether the body list
  // may be consulted.
  auto decide = [&](bool with_body) { return JudgeMessage(f, t, "ich@x.de", with_body).decision; };
  EXPECT_EQ(decide(true), TFilterDecision::Accepted);
  f.ReplaceList(TFilterListKind::Body, {"Viagra"});
  // Without the body, the body list cannot hit even though it now holds a word of t.body.
  EXPECT_EQ(decide(false), TFilterDecision::Accepted);
  EXPECT_EQ(decide(true), TFilterDecision::Body);
  t.subject = "HALLO WELT";
  // The all-capitals subject trips the heuristic, which is checked before the body list.
  EXPECT_EQ(decide(true), TFilterDecision::Heuristic);
  f.Settings().Heuristikfilter = false;
  EXPECT_EQ(decide(true), TFilterDecision::Body);
  f.ReplaceList(TFilterListKind::Allgemein, {"subject: hallo"});
  // The general-list entry matches the header line even though its case differs, and it outranks
  // the body list.
  EXPECT_EQ(decide(true), TFilterDecision::Blocked);
  f.ReplaceList(TFilterListKind::Regexp, {"@0From:"});
  // A pattern-list hit outranks the general list.
  EXPECT_EQ(decide(true), TFilterDecision::Pattern);
  f.ReplaceList(TFilterListKind::PosAbsender, {"anna"});
  TFilterVerdict v = JudgeMessage(f, t, "ich@x.de", true);
  // A positive sender overrides every other hit, and the verdict names the entry that matched.
  EXPECT_EQ(v.decision, TFilterDecision::Positive);
  EXPECT_EQ(v.hit.entry, "anna");
}

}  // namespace
