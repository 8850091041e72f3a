// Every text the page shows, in Spanish and English, and the formatters that
// build texts from certificates, page numbers and the platform.
//
// An entry is a plain text, a set of platform variants (an object keyed by
// platform name, always with "other"), or a builder function.

import { signatureTexts } from './signature-texts.js';

// The product website's host: the build's VELLUMARK_WEBSITE_HOST, which the bundler writes in.
export const websiteHost = globalThis.VELLUMARK_WEBSITE_HOST;
if (typeof websiteHost !== 'string')
  throw new Error('the website host is not set: bundle the page with page/build.mjs');

const es = {
  locale: 'es-ES',
  and: 'y',
  dropHere: 'Arrastra aquí un PDF',
  openPdf: 'Abrir PDF…',
  openAnother: 'Abrir otro PDF…',
  openAnotherShort: 'Abrir otro…',
  zoomOutLabel: 'Reducir',
  zoomInLabel: 'Ampliar',
  signingPanel: 'Firma',
  chooseCertificate: 'Elige tu certificado',
  change: 'Cambiar',
  searchingCertificates: 'Buscando certificados…',
  seeDetails: 'Ver detalles',
  previewLabel: 'Así se verá tu firma',
  howToInstallCertificate: 'Cómo instalar un certificado…',
  useThisCertificate: 'Usar este certificado',
  openThePdf: 'Abre el PDF',
  placeTheSignature: 'Coloca la firma',
  sign: 'Firma',
  signButton: 'Firmar…',
  open: 'Abrir',
  signedSuffix: '-firmado',
  newVersionTitle: 'Hay una nueva versión',
  notNow: 'Ahora no',
  download: 'Descargar',
  noCertificate: 'Ningún certificado',
  howToInstall: 'Cómo instalarlo',
  signWithoutTimestamp: 'Firmar sin sello de tiempo',
  holder: 'Titular',
  issuedBy: 'Emitido por',
  validFrom: 'Válido desde',
  expiredOnTerm: 'Caducó el',
  validUntilTerm: 'Válido hasta',
  turn: 'Girar 90°',
  allPages: 'En todas las páginas',
  allPagesTitle: 'Poner esta firma igual en todas las páginas',
  remove: 'Quitar esta firma',
  resize: 'Arrastra para cambiar el tamaño',
  websiteTitle: `Abrir ${websiteHost} en el navegador`,

  onlyPdfs: 'Solo se pueden abrir archivos PDF.',
  openPdfFirst: 'Primero abre el PDF.',
  placeOnSigned:
    'Este PDF ya está firmado; las firmas anteriores seguirán siendo válidas. Haz clic en la página donde quieras tu firma, o arrastra para dibujar el recuadro. Puedes poner una en cada página.',
  place:
    'Haz clic en la página donde quieras la firma, o arrastra para dibujar el recuadro. Puedes poner una en cada página.',
  chooseWhereToSave: 'Elige dónde guardar el PDF firmado.',
  signing: 'Firmando…',
  chooseValidCertificate: 'Elige un certificado válido.',
  chooseOneOfSeveral: 'Tienes varios certificados: elige con cuál firmar.',
  openPdfHint: 'Abre un PDF con el botón de arriba o arrástralo a la ventana.',
  placeAtLeastOne: 'Coloca la firma en al menos una página.',
  preparingDocument: 'Preparando el documento para firmarlo…',
  signsEachPage:
    'Este PDF ya está firmado, así que se firmará cada página por separado y el sistema puede pedirte permiso para cada una.',
  ready: 'Todo listo. Una sola firma protege todo el documento.',

  signingPrompt: {
    macos: 'macOS puede pedirte permiso para usar la clave de tu certificado.',
    windows: 'Windows puede pedirte la contraseña o el PIN de tu certificado.',
    linux: '',
    other: '',
  },
  install: {
    macos: 'Instala tu certificado en el Llavero y vuelve a abrir la aplicación.',
    windows: 'Instala tu certificado en Windows (doble clic en el archivo .pfx o .p12) y vuelve a abrir la aplicación.',
    linux: 'Importa tu certificado en Firefox o Chrome y vuelve a abrir la aplicación.',
    other: 'Instala tu certificado y vuelve a abrir la aplicación.',
  },
  reveal: {
    macos: 'Mostrar en Finder',
    windows: 'Mostrar en el Explorador',
    other: 'Mostrar en la carpeta',
  },
  zoomWheel: {
    macos: 'pellizcar o ⌘ y la rueda',
    other: 'Ctrl y la rueda del ratón',
  },

  zoomFit: (percent) => `Ajustar (${percent} %)`,
  zoomOut: (shortcut) => `Reducir (${shortcut})`,
  zoomIn: (shortcut) => `Ampliar (${shortcut})`,
  zoomTitle: (fitShortcut, wheel) => `Zoom (${fitShortcut} ajusta al ancho; ${wheel} amplía o reduce)`,
  cannotReadCertificates: (reason) => `No se han podido leer los certificados: ${errorText(reason)}`,
  noCertificates: (unusable) =>
    `No hay certificados para firmar documentos en este ordenador${
      unusable === 0 ? '' : ` (hay ${unusable} que no sirven para firmar documentos)`
    }.`,
  expired: (label) => `${label} (caducado)`,
  cannotOpenPdf: (reason) => `No se ha podido abrir el PDF: ${errorText(reason)}`,
  pageRestarted: (name) =>
    name === null
      ? 'La ventana ha tenido un fallo y se ha vuelto a cargar.'
      : `La ventana ha tenido un fallo y se ha vuelto a cargar, así que «${name}» ya no está abierto. Vuelve a abrirlo para seguir.`,
  certificateOf: (label, position, count) => `${label} (${position} de ${count})`,
  signedBy: (signer) => [`Firmado por ${signer} y guardado como «`, '».'],
  signatureOnPage: (page) => `Firma en la página ${page}`,
  signatureOnPages: (pages) => `Firma en las páginas ${pages}`,
  placed: (where) => `${where}. Arrástrala para moverla; usa sus botones para girarla, quitarla o copiarla.`,
  cannotSign: (reason) => `No se ha podido firmar: ${errorText(reason)}`,
  cannotTimestamp: (reason) =>
    `No se ha podido añadir el sello de tiempo, que demuestra cuándo firmaste aunque tu certificado caduque después: ${errorText(reason)}`,
  version: (version) => `Versión ${version}`,
  newVersion: (latest, version) =>
    `Vellumark ${latest} ya está disponible en ${websiteHost}. Tienes la versión ${version}.`,
  expiredOn: (date) => `caducó el ${date}`,
  validUntil: (date) => `válido hasta el ${date}`,

  // Names for assistive technology, where the screen shows a picture rather than words.
  pageOf: (page, count) => `Página ${page} de ${count}`,
  pageKeys: 'Intro o Espacio pone aquí la firma.',
  stampKeys:
    'Flechas: mover (con Mayús, más lejos). + y −: tamaño. Ctrl y flechas: ancho y alto. R: girar. A: en todas las páginas. Supr: quitar. Esc: volver a la página.',
  stampBox: (page, { width, height, left, bottom }) =>
    `Firma en la página ${page}: ${width} × ${height} pt, a ${left} pt del borde izquierdo y ${bottom} pt del inferior`,
};

const en = {
  locale: 'en-GB',
  and: 'and',
  dropHere: 'Drop a PDF here',
  openPdf: 'Open PDF…',
  openAnother: 'Open another PDF…',
  openAnotherShort: 'Open another…',
  zoomOutLabel: 'Zoom out',
  zoomInLabel: 'Zoom in',
  signingPanel: 'Signing',
  chooseCertificate: 'Choose your certificate',
  change: 'Change',
  searchingCertificates: 'Looking for certificates…',
  seeDetails: 'Show details',
  previewLabel: 'How your signature will look',
  howToInstallCertificate: 'How to install a certificate…',
  useThisCertificate: 'Use this certificate',
  openThePdf: 'Open the PDF',
  placeTheSignature: 'Place the signature',
  sign: 'Sign',
  signButton: 'Sign…',
  open: 'Open',
  signedSuffix: '-signed',
  newVersionTitle: 'A new version is available',
  notNow: 'Not now',
  download: 'Download',
  noCertificate: 'No certificate',
  howToInstall: 'How to install one',
  signWithoutTimestamp: 'Sign without a time stamp',
  holder: 'Holder',
  issuedBy: 'Issued by',
  validFrom: 'Valid from',
  expiredOnTerm: 'Expired on',
  validUntilTerm: 'Valid until',
  turn: 'Turn 90°',
  allPages: 'On every page',
  allPagesTitle: 'Put this signature on every page, in the same place',
  remove: 'Remove this signature',
  resize: 'Drag to resize',
  websiteTitle: `Open ${websiteHost} in your browser`,

  onlyPdfs: 'Only PDF files can be opened.',
  openPdfFirst: 'Open the PDF first.',
  placeOnSigned:
    'This PDF is already signed; the earlier signatures will stay valid. Click the page where you want your signature, or drag to draw its box. You can put one on each page.',
  place: 'Click the page where you want the signature, or drag to draw its box. You can put one on each page.',
  chooseWhereToSave: 'Choose where to save the signed PDF.',
  signing: 'Signing…',
  chooseValidCertificate: 'Choose a valid certificate.',
  chooseOneOfSeveral: 'You have several certificates: choose which one to sign with.',
  openPdfHint: 'Open a PDF with the button above or drop it on the window.',
  placeAtLeastOne: 'Place the signature on at least one page.',
  preparingDocument: 'Preparing the document for signing…',
  signsEachPage:
    'This PDF is already signed, so each page will be signed separately and the system may ask for permission for each one.',
  ready: 'All set. A single signature protects the whole document.',

  signingPrompt: {
    macos: 'macOS may ask for permission to use your certificate’s key.',
    windows: 'Windows may ask for your certificate’s password or PIN.',
    linux: '',
    other: '',
  },
  install: {
    macos: 'Install your certificate in Keychain Access and open the app again.',
    windows: 'Install your certificate in Windows (double-click the .pfx or .p12 file) and open the app again.',
    linux: 'Import your certificate into Firefox or Chrome and open the app again.',
    other: 'Install your certificate and open the app again.',
  },
  reveal: {
    macos: 'Show in Finder',
    windows: 'Show in Explorer',
    other: 'Show in folder',
  },
  zoomWheel: {
    macos: 'pinch or ⌘ and scroll',
    other: 'Ctrl and the mouse wheel',
  },

  zoomFit: (percent) => `Fit (${percent} %)`,
  zoomOut: (shortcut) => `Zoom out (${shortcut})`,
  zoomIn: (shortcut) => `Zoom in (${shortcut})`,
  zoomTitle: (fitShortcut, wheel) => `Zoom (${fitShortcut} fits the width; ${wheel} zooms in or out)`,
  cannotReadCertificates: (reason) => `Could not read the certificates: ${errorText(reason)}`,
  noCertificates: (unusable) =>
    `There are no certificates for signing documents on this computer${
      unusable === 0 ? '' : ` (${unusable} cannot sign documents)`
    }.`,
  expired: (label) => `${label} (expired)`,
  cannotOpenPdf: (reason) => `Could not open the PDF: ${errorText(reason)}`,
  pageRestarted: (name) =>
    name === null
      ? 'The window ran into a fault and has been loaded again.'
      : `The window ran into a fault and has been loaded again, so “${name}” is no longer open. Open it again to carry on.`,
  certificateOf: (label, position, count) => `${label} (${position} of ${count})`,
  signedBy: (signer) => [`Signed by ${signer} and saved as “`, '”.'],
  signatureOnPage: (page) => `Signature on page ${page}`,
  signatureOnPages: (pages) => `Signature on pages ${pages}`,
  placed: (where) => `${where}. Drag it to move it; use its buttons to turn, remove or copy it.`,
  cannotSign: (reason) => `Could not sign: ${errorText(reason)}`,
  cannotTimestamp: (reason) =>
    `Could not add the time stamp, which proves when you signed even after your certificate expires: ${errorText(reason)}`,
  version: (version) => `Version ${version}`,
  newVersion: (latest, version) => `Vellumark ${latest} is available at ${websiteHost}. You have version ${version}.`,
  expiredOn: (date) => `expired on ${date}`,
  validUntil: (date) => `valid until ${date}`,

  // Names for assistive technology, where the screen shows a picture rather than words.
  pageOf: (page, count) => `Page ${page} of ${count}`,
  pageKeys: 'Enter or Space puts the signature here.',
  stampKeys:
    'Arrows: move (with Shift, further). + and −: size. Ctrl and arrows: width and height. R: turn. A: on every page. Delete: remove. Esc: back to the page.',
  stampBox: (page, { width, height, left, bottom }) =>
    `Signature on page ${page}: ${width} × ${height} pt, ${left} pt from the left edge and ${bottom} pt from the bottom`,
};

/** The text tables by language code, the signatures list's included; never changed after start-up. */
export const textTables = Object.freeze({
  es: { ...es, ...signatureTexts.es },
  en: { ...en, ...signatureTexts.en },
});

let current = textTables.es;
let platform = 'other';

/** The text of a failure: an error's message, or any other value as text. */
export function errorText(failure) {
  return failure instanceof Error ? failure.message : String(failure);
}

/** "es" when the most preferred language is Spanish, "en" for every other one. */
export function chooseLanguage(preferred) {
  const first = preferred?.[0];
  if (typeof first !== 'string' || first === '') {
    throw new Error(`no preferred language in ${JSON.stringify(preferred)}`);
  }
  const primary = first.toLowerCase().split(/[-_]/)[0];
  return primary === 'es' ? 'es' : 'en';
}

export function setLanguage(code) {
  if (!Object.hasOwn(textTables, code)) throw new Error(`no strings for language ${JSON.stringify(code)}`);
  current = textTables[code];
}

/** The platform name that the host reports; it picks platform variants and shortcut labels. */
export function setPlatform(name) {
  platform = name;
}

export function text(key) {
  if (!Object.hasOwn(current, key)) throw new Error(`no text ${JSON.stringify(key)}`);
  return current[key];
}

export function platformText(variants) {
  return Object.hasOwn(variants, platform) ? variants[platform] : variants.other;
}

export function shortcutLabel(key) {
  return platform === 'macos' ? `⌘${key}` : `Ctrl+${key}`;
}

/** A date alone, in the current language's default numeric form. */
export function formatDate(date) {
  return new Intl.DateTimeFormat(text('locale')).format(date);
}

function hasExpired(certificate, now) {
  return certificate.notAfter.getTime() < now.getTime();
}

export function certificateLine(certificate, now) {
  const end = formatDate(certificate.notAfter);
  const validity = hasExpired(certificate, now) ? text('expiredOn')(end) : text('validUntil')(end);
  return `${certificate.issuer} · ${validity}`;
}

/** The term and value pairs that describe a certificate, in display order. */
export function certificateDetails(certificate, now) {
  const issuer = certificate.issuerOrganization
    ? `${certificate.issuer} (${certificate.issuerOrganization})`
    : certificate.issuer;
  return [
    [text('holder'), certificate.name],
    ...(certificate.nif ? [['NIF', certificate.nif]] : []),
    [text('issuedBy'), issuer],
    [text('validFrom'), formatDate(certificate.notBefore)],
    [text(hasExpired(certificate, now) ? 'expiredOnTerm' : 'validUntilTerm'), formatDate(certificate.notAfter)],
  ];
}

export function fillCertificateDetails(list, certificate, now) {
  const document = list.ownerDocument;
  list.replaceChildren(
    ...certificateDetails(certificate, now).flatMap(([term, value]) => {
      const termElement = document.createElement('dt');
      termElement.textContent = term;
      const valueElement = document.createElement('dd');
      valueElement.textContent = value;
      return [termElement, valueElement];
    }),
  );
}

export function certificateLabel(identity, now) {
  const label = identity.nif ? identity.name.replace(` - ${identity.nif}`, '') : identity.name;
  return hasExpired(identity, now) ? text('expired')(label) : label;
}

/** Page numbers as ranges: "1–3", "1 y 3", "1–2, 4 y 6–7". */
export function pageRangeText(pageNumbers) {
  const sorted = [...new Set(pageNumbers)].sort((a, b) => a - b);
  const runs = [];
  for (const page of sorted) {
    const run = runs.at(-1);
    if (run && page === run.last + 1) run.last = page;
    else runs.push({ first: page, last: page });
  }
  const written = runs.map(({ first, last }) => (first === last ? `${first}` : `${first}–${last}`));
  if (written.length <= 1) return written.join('');
  return `${written.slice(0, -1).join(', ')} ${text('and')} ${written.at(-1)}`;
}
