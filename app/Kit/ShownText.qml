import QtQuick

// Text that tells the user something: the same as a plain text, and read out by the
// accessibility bus too (a plain text is invisible to it). The bus gets the words without their
// markup, and nothing while the text is hidden.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: textFormat === Text.PlainText ? text : plain(text)
    Accessible.ignored: !visible

    // Styled text as it reads: tags dropped, a line break as a space, entities as their characters.
    function plain(styled: string): string {
        return styled.replace(/<br\s*\/?>/gi, " ").replace(/<\/?[a-zA-Z][^>]*>/g, "")
            .replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"").replace(/&#39;/g, "'")
            .replace(/&nbsp;/g, " ").replace(/&amp;/g, "&")
    }
}
