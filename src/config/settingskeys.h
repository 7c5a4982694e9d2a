/*
 * Collects the section and key names used with TIniFile, grouped by section. These are the exact
 * texts stored in the file, so changing one loses values already saved under the old text. Only
 * ASCII case does not matter, since lookups ignore it.
 */
#pragma once
// Every section and key name of the settings file, in one place. Texts are
// Windows-1252 bytes ("\xFC" is "ü", "\xF6" is "ö").
namespace quill::keys {

// Sections
inline constexpr const char* kEinstellungen = "Einstellungen";
// TMiscsettings reads and writes all its options here, the writes as one batch.
inline constexpr const char* kSondereinstellungen = "Sondereinstellungen";
inline constexpr const char* kFiltereinstellungen = "Filtereinstellungen";
inline constexpr const char* kOldVersion = "OldVersion";
inline constexpr const char* kSuchdialog = "Suchdialog";
// Servers allowed to receive the password unencrypted: "POP3 host:port=1".
inline constexpr const char* kKlartextpasswort = "Klartextpasswort";
inline constexpr const char* kWindows = "Windows";
// Locatedatadirectory reads this section's Dir key from usethis.ini.
inline constexpr const char* kSettingsdir = "Settingsdir";  // in "usethis.ini"
// Registerprogrampath writes here, keyed by the program file's name.
inline constexpr const char* kNordlux = "Nordlux";          // in "Nordlux.ini"

// "Einstellungen": the active user
inline constexpr const char* kMailadresse = "Mailadresse";
inline constexpr const char* kName = "Name";
inline constexpr const char* kBenutzername = "Benutzername";
inline constexpr const char* kPasswort = "Passwort";
inline constexpr const char* kPopServer = "Pop-Server";
inline constexpr const char* kSmtpServer = "SMTP-Server";
// The literal is split because 'c' is a hex digit and would otherwise extend the \xFC escape.
inline constexpr const char* kRueckantwort = "R\xFC" "ckantwort";
inline constexpr const char* kKopie = "Kopie";
inline constexpr const char* kAdressbuch = "Adressbuch";
inline constexpr const char* kVisitenkarte = "Visitenkarte";
inline constexpr const char* kStandardantwort = "Standardantwort";  // also a Boolean in "Sondereinstellungen"
inline constexpr const char* kAttachmentDir = "Attachment-Dir";
inline constexpr const char* kAntwortloeschen = "Antwortloeschen";
inline constexpr const char* kSecure = "Secure";
inline constexpr const char* kZeitinterval = "Zeitinterval";

// "Sondereinstellungen"
inline constexpr const char* kOnlinemode = "Onlinemode";
inline constexpr const char* kZusatzspeichern = "Zusatzspeichern";
// The lowercase spelling still matches any case in the file.
inline constexpr const char* kNichtaendern = "nichtaendern";
inline constexpr const char* kAbholenbeenden = "Abholenbeenden";
inline constexpr const char* kZeilenbreite = "Zeilenbreite";
inline constexpr const char* kAbrufinterval = "Abrufinterval";
inline constexpr const char* kListenfelderfont = "Listenfelderfont";
inline constexpr const char* kListenfelderfontgroesse = "Listenfelderfontgroesse";

// "Filtereinstellungen"
inline constexpr const char* kHeuristikfilter = "Heuristikfilter";
inline constexpr const char* kUnderscorereplace = "Underscorereplace";
inline constexpr const char* kSPAMDownload = "SPAMDownload";
inline constexpr const char* kVorschau = "Vorschau";
inline constexpr const char* kGrossbuchstabenzahl = "Grossbuchstabenzahl";
inline constexpr const char* kLeerzeichenzahl = "Leerzeichenzahl";
inline constexpr const char* kZiffernzahl = "Ziffernzahl";
inline constexpr const char* kListeneintraege = "Listeneintraege";
inline constexpr const char* kSonderzeichen = "Sonderzeichen";
// The final "e" stands apart so it is not read as part of the \xDF escape.
inline constexpr const char* kMaximaleMailgroesse = "MaximaleMailgr\xF6\xDF" "e";

// "OldVersion"
inline constexpr const char* kConvertiert = "Convertiert";

// "Suchdialog"
inline constexpr const char* kSchreibweise = "Schreibweise";
inline constexpr const char* kNurWorte = "NurWorte";
inline constexpr const char* kVomCursor = "VomCursor";
// The inner space is part of the key; only spaces around a key are trimmed.
inline constexpr const char* kNurSelektion = "Nur Selektion";
inline constexpr const char* kRegulaererAusdruck = "RegulaererAusdruck";
inline constexpr const char* kRichtung = "Richtung";
inline constexpr const char* kSuchtext = "Suchtext";
inline constexpr const char* kErsetztext = "Ersetztext";

// "Windows"
inline constexpr const char* kAttachmentLastdir = "Attchmentformular-Lastdir";
inline constexpr const char* kAttachmentFilterindex = "Attchmentformular-Filterindex";
inline constexpr const char* kAttachmentDefaultext = "Attchmentformular-Defaultext";

// Window placement, in a section named after the window
inline constexpr const char* kWidth = "Width";
inline constexpr const char* kHeight = "Height";
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kTop = "Top";

// "usethis.ini"
inline constexpr const char* kDir = "Dir";

}  // namespace quill::keys
