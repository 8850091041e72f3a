import { PDFArray, PDFDict, PDFHexString, PDFName, PDFString } from 'pdf-lib';

const FIELD_NAME_PREFIX = 'Firma';

const partialName = (dictionary) => dictionary.lookupMaybe(PDFName.of('T'), PDFString, PDFHexString)?.decodeText();

// Kids that carry a /T are fields of their own; kids without one are only the
// field's widgets.
function childFields(dictionary) {
  const kids = dictionary.lookupMaybe(PDFName.of('Kids'), PDFArray);
  if (!kids) return [];
  const children = kids.asArray().map((kid) => dictionary.context.lookupMaybe(kid, PDFDict));
  return children.some((child) => child && partialName(child) !== undefined) ? children.filter(Boolean) : [];
}

// Every field below /AcroForm /Fields, each with its fully qualified name and
// whether it is a signature field (its /FT, own or inherited, is /Sig). Reads
// only: the form is not normalised on the way.
export function listFields(acroForm) {
  const fields = [];
  const seen = new Set();
  const visit = (dictionary, parentName, inheritedType) => {
    if (seen.has(dictionary)) return;
    seen.add(dictionary);
    const partial = partialName(dictionary);
    const name = [parentName, partial].filter((part) => part !== undefined).join('.') || undefined;
    const type = dictionary.lookupMaybe(PDFName.of('FT'), PDFName) ?? inheritedType;
    fields.push({ dictionary, name, isSignature: type === PDFName.of('Sig') });
    for (const child of childFields(dictionary)) visit(child, name, type);
  };
  const roots = acroForm?.lookupMaybe(PDFName.of('Fields'), PDFArray);
  for (const root of roots?.asArray() ?? []) {
    const dictionary = acroForm.context.lookupMaybe(root, PDFDict);
    if (dictionary) visit(dictionary, undefined, undefined);
  }
  return fields;
}

export function signedFieldCount(fields) {
  return fields.filter((field) => field.isSignature && field.dictionary.has(PDFName.of('V'))).length;
}

// The names of signature fields anywhere in the file, listed by the form or not: a revision that
// dropped the form leaves its signed widgets on the pages, and validators still list them by name.
export function signatureFieldNames(context) {
  const names = [];
  for (const [, object] of context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFDict) || object.lookupMaybe(PDFName.of('FT'), PDFName) !== PDFName.of('Sig')) continue;
    const name = partialName(object);
    if (name !== undefined) names.push(name);
  }
  return names;
}

export function nextFieldName(fields, otherNames = []) {
  const taken = new Set([...fields.map((field) => field.name), ...otherNames]);
  for (let number = 1; ; number += 1) {
    const name = `${FIELD_NAME_PREFIX}${number}`;
    if (!taken.has(name)) return name;
  }
}
