#pragma once
// The product's own addresses and fixed texts, kept in one place: the home
// page (placeholder "%mw%", the default business card, the link collection,
// the about window), the maker's contact address and the greeting of
// "Mail an Autor", and the version texts that go into mail. All texts are
// Windows-1252 bytes.

namespace quill::product {

// Version texts written into mail the program creates.
inline constexpr const char* kVersiontext = "Quillpost Version 2.30 vom 1.8.2009";          // "%mm%"
inline constexpr const char* kCardversionline = "send by Quillpost Version 2.30 (1.8.2009)";  // card line 2

// The product home page ("%mw%", last line of the default business card,
// default entry of the link collection).
inline constexpr const char* kHomepage = "https://quillpost.example/";
// Where released archives and their version files are offered.
inline constexpr const char* kDownloadbase = "https://quillpost.example/download/";

// The maker's contact, in the form of a To header, and the bare address.
inline constexpr const char* kMakername = "Quillpost-Team";
inline constexpr const char* kMakeraddress = "autor@quillpost.example";
inline constexpr const char* kMakerto = "\"Quillpost-Team\"<autor@quillpost.example>";
// Body that "Mail an Autor" starts with (CR LF line breaks).
inline constexpr const char* kMakergreeting =
    "Hallo Quillpost-Team,\r\n"
    "\r\n";

}  // namespace quill::product
