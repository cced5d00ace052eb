"""The fields tagwright-cli writes, the Vorbis comment names they get, and test values."""

FIELDS = {  # tagwright field -> the comment name Tagwright writes
    "TrackTitle": "Title", "TrackArtist": "Artist", "AlbumTitle": "Album", "AlbumArtist": "Album Artist",
    "AlbumLabel": "Label", "Genre": "Genre", "Released": "Date", "Composer": "Composer",
    "Lyricist": "Lyricist", "Conductor": "Conductor", "Orchestra": "Orchestra",
    "OriginalArtist": "OriginalArtist", "SubTitles": "Subtitle", "DiscNo": "DISCNUMBER",
    "TrackNo": "TRACKNUMBER", "BPM": "BPM", "AlbumSort": "AlbumSort", "ArtistSort": "ArtistSort",
    "TitleSort": "TitleSort", "AlbumArtistSort": "AlbumArtistSort", "ComposerSort": "ComposerSort",
    "Compilation": "Compilation", "Comment": "Comment", "Lyrics": "Lyrics",
}


def value_for(field):
    return {"Released": "2024-05-01", "DiscNo": "1/2", "TrackNo": "4", "BPM": "120",
            "Compilation": "1", "Lyrics": "first line\nzweite Zeile ü"}.get(field, f"{field} ☃ é")
