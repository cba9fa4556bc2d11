import QtQuick

// Text that tells the user something: the same as a plain text, and read out by the
// accessibility bus too (a plain text is invisible to it).
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
