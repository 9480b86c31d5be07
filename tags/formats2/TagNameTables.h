#pragma once
// Common tag names ("ARTIST", "TRACKNUMBER" ...) against the identifiers of the formats that
// store fields under names of their own: ID3v2 frame IDs, MP4 item atoms, RIFF INFO chunk IDs
// and ASF attributes. The two directions are separate tables; they are not always inverse.

#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/AsciiText.h"
#include "tags/formats2/MP4TagLibrary.h"

#include <QString>

// Identifier to common name: an exact comparison; no entry gives the empty text.
QString ID3v2FrameIDToTagName(const TFrameID &frameID);
QString MP4AtomToTagName(const TAtomName &atom);
QString RIFFINFOIDToTagName(const QString &id);
// The stream-property attributes give the empty text; an attribute without an entry keeps its name.
QString WMAAttributeToTagName(const QString &attribute);

// Common name to identifier: the name is upper-cased (ASCII letters) first; no entry gives the
// empty text, except for WMA, where it gives the name as it was passed.
QString TagNameToID3v2FrameID(const QString &name);
// "©" in the result stands for the byte 0xA9 (AtomName turns it into the atom's ID).
QString TagNameToMP4Atom(const QString &name);
QString TagNameToRIFFINFOID(const QString &name);
QString TagNameToWMAAttribute(const QString &name);

// The picture type (0 to 20) of an APEv2 cover item name such as "Cover Art (Front)",
// compared ignoring ASCII case; 0 for any other name.
int APEv2CoverArtNameToPictureType(const QString &itemName);
// The item name under which a picture of the type is stored; types beyond 20 give the front
// cover's name.
QString APEv2PictureTypeToCoverArtName(uint32_t pictureType);
