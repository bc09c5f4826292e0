#!/usr/bin/python3
"""Cards written and read by an independent vCard library (vobject), for the contact file tests.

  vobject_cards.py write CARDS.vcf EXPECTED.json   cards of three contacts, and the columns each must give
  vobject_cards.py check EXPORT.vcf EXPECTED.json  reads an export back and compares every mapped field

The photo of a version 4.0 card is a data: URI, which vobject cuts at its comma; for those the
URI is taken from the card's unfolded text.
"""
import base64
import json
import re
import sys

import vobject


def photo_bytes():
    # A JPEG-shaped photo with every byte value, so that any recoding shows.
    return b"\xff\xd8\xff\xe0" + bytes(range(256)) * 3 + b"\xff\xd9"


CONTACTS = [
    {
        "CLSID": "6f1c2a34-9b7e-4d21-8c55-0a1b2c3d4e5f",
        "firstName": "Ольга", "lastName": "Петрова-Müller",
        "street": "ул. Тверская, д. 7", "city": "Москва", "postalCode": "125009", "address": "Россия",
        "comp_street": "Rua Augusta 5", "comp_city": "Porto", "comp_postalcode": "4000-001",
        "comp_country": "Portugal",
        "mobile": "+7 912 345 67 89", "comp_phone": "+351 22 000 0000", "comp_Mobile": "+351 93 000 0000",
        "email": "olga@example.org", "comp_Email": "o.petrova@kestrel.example",
        "company": "Kestrel; Freight, Ltd.", "comp_job_title": "Менеджер", "comp_Web": "https://kestrel.example/team",
        "Notes": "Line one; with, marks \\ here\nLine two\n\nAfter a blank line",
        "birthday": "1984-02-29 00:00:00", "user_image": base64.b64encode(photo_bytes()).decode(),
    },
    {
        "CLSID": "a3b2c1d0-0000-4000-8000-00000000abcd",
        "firstName": "अनन्या", "lastName": "शर्मा", "city": "मुंबई", "company": "टाटा सन्स",
        "comp_job_title": "संपर्क प्रबंधक", "mobile": "+91 98200 00000", "email": "ananya@example.in",
        "Notes": "पिन कोड; क्रमांक, संपर्क",
    },
    {
        "CLSID": "zoe-angstrom-1",
        "firstName": "Zoë", "lastName": "Ångström-Éluard", "email": "zoe@example.fr",
        "birthday": "1990-07-01 00:00:00",
    },
]


def write(cards_path, expected_path):
    out = []
    for c in CONTACTS:
        card = vobject.vCard()
        card.add("n").value = vobject.vcard.Name(family=c["lastName"], given=c["firstName"])
        card.add("fn").value = c["firstName"] + " " + c["lastName"]
        card.add("uid").value = c["CLSID"]
        for column, types in (("mobile", ["cell"]), ("comp_phone", ["work", "voice"]), ("comp_Mobile", ["work", "cell"])):
            if column in c:
                tel = card.add("tel")
                tel.value = c[column]
                tel.type_paramlist = types
        for column, kind in (("email", "home"), ("comp_Email", "work")):
            if column in c:
                mail = card.add("email")
                mail.value = c[column]
                mail.type_paramlist = [kind]
        for kind, street, city, code, rest in (("home", "street", "city", "postalCode", "address"),
                                               ("work", "comp_street", "comp_city", "comp_postalcode", "comp_country")):
            if any(k in c for k in (street, city, code, rest)):
                adr = card.add("adr")
                adr.value = vobject.vcard.Address(street=c.get(street, ""), city=c.get(city, ""),
                                                  code=c.get(code, ""), country=c.get(rest, ""))
                adr.type_paramlist = [kind]
        if "company" in c:
            card.add("org").value = [c["company"]]
        if "comp_job_title" in c:
            card.add("title").value = c["comp_job_title"]
        if "comp_Web" in c:
            card.add("url").value = c["comp_Web"]
        if "Notes" in c:
            card.add("note").value = c["Notes"]
        if "birthday" in c:
            card.add("bday").value = c["birthday"][:10]
        if "user_image" in c:
            photo = card.add("photo")
            photo.value = base64.b64decode(c["user_image"])
            photo.encoding_param = "b"
            photo.type_param = "JPEG"
        out.append(card.serialize())
    with open(cards_path, "w", encoding="utf-8", newline="") as f:
        f.write("".join(out))
    with open(expected_path, "w", encoding="utf-8") as f:
        json.dump(CONTACTS, f, ensure_ascii=False)


def types(line):
    return {t.lower() for value in line.params.get("TYPE", []) for t in value.split(",")}


def birthday(text):
    digits = text.replace("-", "")
    return "%s-%s-%s 00:00:00" % (digits[:4], digits[4:6], digits[6:8])


def data_uri_photos(text):
    """The data: URI photos of each card, in card order (None where a card has none)."""
    unfolded = re.sub(r"\r?\n[ \t]", "", text)
    photos = []
    for card in re.findall(r"BEGIN:VCARD(.*?)END:VCARD", unfolded, re.S):
        m = re.search(r"^PHOTO[^:]*:data:image/jpeg;base64,([A-Za-z0-9+/=]+)\r?$", card, re.M)
        photos.append(base64.b64decode(m.group(1)) if m else None)
    return photos


def columns_of(card, uri_photo):
    c = {}
    uid = card.uid.value
    c["CLSID"] = uid[len("urn:uuid:"):] if uid.lower().startswith("urn:uuid:") else uid
    c["firstName"], c["lastName"] = card.n.value.given, card.n.value.family
    for adr in card.contents.get("adr", []):
        a = adr.value
        names = (("comp_street", "comp_city", "comp_postalcode", "comp_country") if "work" in types(adr)
                 else ("street", "city", "postalCode", "address"))
        for name, value in zip(names, (a.street, a.city, a.code, a.country)):
            c[name] = value
    for tel in card.contents.get("tel", []):
        t = types(tel)
        c["comp_Mobile" if {"work", "cell"} <= t else "comp_phone" if "work" in t else "mobile"] = tel.value
    for mail in card.contents.get("email", []):
        c["comp_Email" if "work" in types(mail) else "email"] = mail.value
    if "org" in card.contents:
        c["company"] = card.org.value[0]
    for prop, name in (("title", "comp_job_title"), ("url", "comp_Web"), ("note", "Notes")):
        if prop in card.contents:
            c[name] = card.contents[prop][0].value
    if "bday" in card.contents:
        c["birthday"] = birthday(card.bday.value)
    if "photo" in card.contents:
        value = card.photo.value
        c["user_image"] = base64.b64encode(value if isinstance(value, bytes) else uri_photo).decode()
    return {k: v for k, v in c.items() if v != ""}


def check(export_path, expected_path):
    with open(export_path, encoding="utf-8") as f:
        text = f.read()
    with open(expected_path, encoding="utf-8") as f:
        expected = {c["CLSID"]: c for c in json.load(f)}
    cards = list(vobject.readComponents(text))
    photos = data_uri_photos(text)
    found = {}
    for card, photo in zip(cards, photos):
        c = columns_of(card, photo)
        found[c["CLSID"]] = c
    failures = 0
    for clsid, want in expected.items():
        got = found.get(clsid)
        if got != want:
            failures += 1
            print("contact %s differs:" % clsid)
            for key in sorted(set(want) | set(got or {})):
                if (got or {}).get(key) != want.get(key):
                    print("  %s: expected %r, read %r" % (key, want.get(key), (got or {}).get(key)))
    if failures == 0 and len(found) < len(expected):
        print("fewer contacts than expected")
        failures = 1
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
