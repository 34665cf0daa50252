// Every text the page shows in its own words, by key, in English and German, the language
// chosen and the lookup (t). No DOM here: views/frame.js sets the page's marked texts.
// German writes umlauts and the sharp s as ASCII pairs and is shown exactly so.

export const translations = {
  en: {
    // header, tabs, welcome screen
    refresh: 'Refresh',
    search: 'Search',
    searchHint: 'Search names, prompts and pictures (Ctrl+F)',
    pictures: 'Pictures',
    nothingFound: 'Nothing found',
    matchesInOne: '1 match in {tab}',
    matchesInMany: '{count} matches in {tab}',
    indexProgress: 'Reading pictures: {read} of {total}',
    liveUpdatesOff: 'Live updates are off for this library: too many folders',
    characters: 'Characters',
    locations: 'Locations',
    projects: 'Projects',
    welcomeTitle: 'Quorivane Character Dashboard',
    welcomeSubtitle: 'Organize your AI-generated characters, locations, and projects in one place.',
    selectFolder: 'Select Folder',

    // card grid
    newCharacter: 'New Character',
    newLocation: 'New Location',
    newProject: 'New Project',

    // detail pages
    back: 'Back',
    copy: 'Copy',
    edit: 'Edit',
    foundationFolder: 'Foundation Folder',
    foundation: 'Foundation',
    // under the title when the item's folder on disk is named otherwise than its record
    folderNote: 'Folder:',
    openProfile: 'Open Profile',
    angles: 'Angles',
    shots: 'Shots',
    videos: 'Videos',
    openFolder: 'Open Folder',
    noImages: 'No images available',
    noImagesDrop: 'No images yet: drop pictures here',
    // the note after a drop; {n} is a count above 1
    importedOne: '1 picture imported',
    importedMany: '{n} pictures imported',
    trashedOne: '1 older picture of the same name moved to the trash',
    trashedMany: '{n} older pictures of the same name moved to the trash',
    keptBesideOne: '1 picture kept under a new name beside an older one of the same name',
    keptBesideMany: '{n} pictures kept under new names beside older ones of the same name',
    noVideos: 'No videos available',
    noPrompt: 'No short prompt available',
    relatedProjects: 'Projects',
    none: 'None',

    // dialogs
    newCharacterTitle: 'New Character',
    newLocationTitle: 'New Location',
    newProjectTitle: 'New Project',
    editProjectTitle: 'Edit Project',
    editPromptTitle: 'Edit Short Prompt',
    name: 'Name',
    title: 'Title',
    shortPrompt: 'Short Prompt',
    shortPromptPlaceholder: 'Description for AI tools...',
    namePlaceholderCharacter: 'e.g. Vicki',
    namePlaceholderLocation: 'e.g. Spaceship Kapella',
    namePlaceholderProject: "e.g. Vicki's Awakening",
    cancel: 'Cancel',
    create: 'Create',
    save: 'Save',
    noCharacters: 'No characters available',
    noLocations: 'No locations available',

    // messages
    enterName: 'Please enter a name',
    enterTitle: 'Please enter a title',
    characterExists: 'A character with this name already exists',
    locationExists: 'A location with this name already exists',
    projectExists: 'A project with this name already exists',
    invalidName: 'This name cannot be used as a folder name (no "/", not "." or "..", not starting with "." or "_")',
    errorOpeningFolder: 'Error opening folder',
    errorSaving: 'Error saving',
    errorOpeningProfile: 'Error opening profile',
    errorOpeningFile: 'Error opening file',
    errorSelectingFolder: 'Error selecting folder',
    sampleNothingOnDisk: 'This is sample data: nothing is opened or written on disk.',
    demoMode: 'Demo mode: choosing a folder is only possible in the desktop app.',
    copied: 'Copied!',

    // the app's message dialog; its title is the app's name in every language
    appName: 'Quorivane Character Dashboard',
    ok: 'OK',
    errorRevealing: 'Error revealing file',
    errorCopyingFiles: 'Error copying files',
    errorCopying: 'Error copying to the clipboard',

    // the host's own refusals, shown in the page's language (host-errors.js); {names} and
    // {char} are quoted names and characters
    hostNoRootFolder: 'No root folder set',
    hostFileMissing: 'File does not exist',
    hostLibraryMissing: 'The library folder does not exist',
    hostPathNotAbsolute: 'The path must be absolute',
    hostPathNul: 'The path must not contain the NUL character',
    hostRootNul: 'The root folder must not contain the NUL character',
    hostNameEmpty: 'The name must not be empty',
    hostNameReserved: 'The name must not be {names}',
    hostOr: 'or',
    hostNameContains: 'The name must not contain {char}',
    hostNameBegins: 'The name must not begin with {char}',
    hostNulCharacter: 'the NUL character',
    hostNotPicture: 'Not a readable picture',
    hostNotTrashed: 'The file could not be trashed',
    hostTriggerUnusable: 'The trigger word is not usable',
    hostRepeatsRange: 'The repeat count must be between 1 and 1000',
    hostExportNotEmpty: 'The export folder already exists and is not empty',
    hostNothingToExport: 'There are no pictures to export',
    hostFailedOpenFolder: 'Failed to open folder',
    hostFailedReveal: 'Failed to reveal in Finder',
    hostFailedOpenProfile: 'Failed to open profile',
    hostFailedOpenFile: 'Failed to open file',
    hostSearchIndex: 'Search index',

    // the app's own menu of a right-click on a picture or a card
    menuOpen: 'Open',
    menuShowInFolder: 'Show in Folder',
    menuCopyPath: 'Copy Path',
    menuCopyPrompt: 'Copy Prompt',
    menuOpenFolder: 'Open Folder',

    // the notice over the sample library when the library could not be read
    sampleNotice: 'Showing sample data: the library could not be read',
    // the path of the saved library folder follows
    libraryMissing: 'The library folder is missing:',
    chooseFolderButton: 'Choose Folder',
    // the tab's order
    sortBy: 'Sort by',
    sortFolder: 'Folder order',
    sortName: 'Name',
    sortChanged: 'Recently changed',
    retry: 'Retry',

    // the lightbox's reveal button (on macOS it names the Finder, in both languages)
    showInFolder: 'Show in Folder',

    // the lightbox's information panel: what the generator stored in the picture
    pictureInfo: 'Picture information',
    pictureInfoToggle: 'Picture information (i)',
    // the panel's text when the host answered without the picture's information
    pictureInfoNoAnswer: 'no answer',
    infoPrompt: 'Prompt',
    infoNegativePrompt: 'Negative prompt',
    infoSeed: 'Seed',
    infoModel: 'Model',
    infoSampler: 'Sampler',
    infoSteps: 'Steps',
    infoCfgScale: 'CFG scale',
    infoSize: 'Size',
    infoFileSize: 'File size',
    infoFormat: 'Format',
    infoGenerator: 'Generator',
    // a file's size in bytes; {n} is the number
    bytesOne: '{n} byte',
    bytesMany: '{n} bytes',
    infoReading: 'Reading the picture...',
    noGenerationData: 'No generation data in this picture',
    infoUnreadable: 'The picture information could not be read',
    copyPicturePrompt: 'Copy prompt',
    copySeed: 'Copy seed',
    copyAll: 'Copy all',
    useAsShortPrompt: 'Use as short prompt',
    shortPromptSaved: 'Short prompt saved',
    // asked before a picture's prompt replaces a short prompt the item has
    replaceShortPromptQuestion: 'Replace the short prompt below with the prompt of this picture?',
    replace: 'Replace',

    // the training-set export of a character's or location's page
    exportTrainingSet: 'Export training set',
    triggerWord: 'Trigger word',
    repeatCount: 'Repeat count',
    captionsFrom: 'Captions from',
    captionShortPrompt: 'Short prompt',
    captionPicturePrompt: "Each picture's prompt",
    targetFolder: 'Target folder',
    chooseFolder: 'Choose…',
    chooseExportFolderTitle: 'Choose the export folder',
    chooseLibraryFolderTitle: 'Choose the library folder',
    exportDestination: 'Destination',
    export: 'Export',
    exportStarting: 'Exporting...',
    // {done} and {total} are counts of pictures
    exportProgress: 'Exporting: {done} of {total}',
    exportedOne: 'Exported 1 picture',
    exportedMany: 'Exported {n} pictures',
    openExportFolder: 'Open folder',
    errorExporting: 'Error exporting',
    // why Export cannot start yet, under the field concerned
    triggerMissing: 'Enter a trigger word',
    triggerUnusable: 'A trigger word cannot hold "/" or a line break, nor be only dots',
    repeatsInvalid: 'Enter a whole number from {min} to {max}',
    folderMissing: 'Choose a target folder',
    folderNotAbsolute: 'Enter the full path of a folder, beginning with "/"',

    // settings dialog
    settings: 'Settings',
    language: 'Language',
    rootFolder: 'Root Folder',
    changeFolder: 'Change Folder',
    close: 'Close',

    // a program started to open something failed later
    handOffFailed: 'No application could open {name}',
  },

  de: {
    // header, tabs, welcome screen
    refresh: 'Aktualisieren',
    search: 'Suchen',
    searchHint: 'Namen, Prompts und Bilder suchen (Strg+F)',
    pictures: 'Bilder',
    nothingFound: 'Nichts gefunden',
    matchesInOne: '1 Treffer in {tab}',
    matchesInMany: '{count} Treffer in {tab}',
    indexProgress: 'Bilder werden gelesen: {read} von {total}',
    liveUpdatesOff: 'Live-Aktualisierung ist fuer diese Bibliothek aus: zu viele Ordner',
    characters: 'Personen',
    locations: 'Orte',
    projects: 'Projekte',
    welcomeTitle: 'Quorivane Character Dashboard',
    welcomeSubtitle: 'Organisiere deine KI-generierten Charaktere, Orte und Projekte an einem Ort.',
    selectFolder: 'Ordner auswaehlen',

    // card grid
    newCharacter: 'Neue Person',
    newLocation: 'Neuer Ort',
    newProject: 'Neues Projekt',

    // detail pages
    back: 'Zurueck',
    copy: 'Kopieren',
    edit: 'Bearbeiten',
    foundationFolder: 'Foundation Ordner',
    foundation: 'Foundation',
    folderNote: 'Ordner:',
    openProfile: 'Profil oeffnen',
    angles: 'Angles',
    shots: 'Shots',
    videos: 'Videos',
    openFolder: 'Ordner oeffnen',
    noImages: 'Keine Bilder vorhanden',
    noImagesDrop: 'Noch keine Bilder: Bilder hierher ziehen',
    importedOne: '1 Bild importiert',
    importedMany: '{n} Bilder importiert',
    trashedOne: '1 aelteres Bild gleichen Namens in den Papierkorb verschoben',
    trashedMany: '{n} aeltere Bilder gleichen Namens in den Papierkorb verschoben',
    keptBesideOne: '1 Bild unter neuem Namen neben einem aelteren gleichen Namens abgelegt',
    keptBesideMany: '{n} Bilder unter neuen Namen neben aelteren gleichen Namens abgelegt',
    noVideos: 'Keine Videos vorhanden',
    noPrompt: 'Kein Short Prompt vorhanden',
    relatedProjects: 'Projekte',
    none: 'Keine',

    // dialogs
    newCharacterTitle: 'Neue Person',
    newLocationTitle: 'Neuer Ort',
    newProjectTitle: 'Neues Projekt',
    editProjectTitle: 'Projekt bearbeiten',
    editPromptTitle: 'Short Prompt bearbeiten',
    name: 'Name',
    title: 'Titel',
    shortPrompt: 'Short Prompt',
    shortPromptPlaceholder: 'Beschreibung fuer KI-Tools...',
    namePlaceholderCharacter: 'z.B. Vicki',
    namePlaceholderLocation: 'z.B. Raumschiff Kapella',
    namePlaceholderProject: 'z.B. Vickis Erwachen',
    cancel: 'Abbrechen',
    create: 'Erstellen',
    save: 'Speichern',
    noCharacters: 'Keine Personen vorhanden',
    noLocations: 'Keine Orte vorhanden',

    // messages
    enterName: 'Bitte einen Namen eingeben',
    enterTitle: 'Bitte einen Titel eingeben',
    characterExists: 'Eine Person mit diesem Namen existiert bereits',
    locationExists: 'Ein Ort mit diesem Namen existiert bereits',
    projectExists: 'Ein Projekt mit diesem Namen existiert bereits',
    invalidName: 'Dieser Name taugt nicht als Ordnername (kein "/", nicht "." oder "..", nicht mit "." oder "_" am Anfang)',
    errorOpeningFolder: 'Fehler beim Oeffnen des Ordners',
    errorSaving: 'Fehler beim Speichern',
    errorOpeningProfile: 'Fehler beim Oeffnen des Profils',
    errorOpeningFile: 'Fehler beim Oeffnen der Datei',
    errorSelectingFolder: 'Fehler bei der Ordnerauswahl',
    sampleNothingOnDisk: 'Das sind Beispieldaten: Auf dem Datentraeger wird nichts geoeffnet oder geschrieben.',
    demoMode: 'Demo-Modus: Die Ordnerauswahl ist nur in der Desktop-App moeglich.',
    copied: 'Kopiert!',

    // the app's message dialog; its title is the app's name in every language
    appName: 'Quorivane Character Dashboard',
    ok: 'OK',
    errorRevealing: 'Fehler beim Zeigen der Datei',
    errorCopyingFiles: 'Fehler beim Kopieren der Dateien',
    errorCopying: 'Fehler beim Kopieren in die Zwischenablage',

    // the host's own refusals, shown in the page's language (host-errors.js)
    hostNoRootFolder: 'Kein Hauptordner festgelegt',
    hostFileMissing: 'Die Datei existiert nicht',
    hostLibraryMissing: 'Der Bibliotheksordner existiert nicht',
    hostPathNotAbsolute: 'Der Pfad muss absolut sein',
    hostPathNul: 'Der Pfad darf kein NUL-Zeichen enthalten',
    hostRootNul: 'Der Hauptordner darf kein NUL-Zeichen enthalten',
    hostNameEmpty: 'Der Name darf nicht leer sein',
    hostNameReserved: 'Der Name darf nicht {names} sein',
    hostOr: 'oder',
    hostNameContains: 'Der Name darf {char} nicht enthalten',
    hostNameBegins: 'Der Name darf nicht mit {char} beginnen',
    hostNulCharacter: 'das NUL-Zeichen',
    hostNotPicture: 'Kein lesbares Bild',
    hostNotTrashed: 'Die Datei konnte nicht in den Papierkorb verschoben werden',
    hostTriggerUnusable: 'Das Trigger-Wort ist nicht verwendbar',
    hostRepeatsRange: 'Die Wiederholungen muessen zwischen 1 und 1000 liegen',
    hostExportNotEmpty: 'Der Exportordner existiert bereits und ist nicht leer',
    hostNothingToExport: 'Es gibt keine Bilder zum Exportieren',
    hostFailedOpenFolder: 'Ordner konnte nicht geoeffnet werden',
    hostFailedReveal: 'Datei konnte nicht im Ordner gezeigt werden',
    hostFailedOpenProfile: 'Profil konnte nicht geoeffnet werden',
    hostFailedOpenFile: 'Datei konnte nicht geoeffnet werden',
    hostSearchIndex: 'Suchindex',

    // the app's own menu of a right-click on a picture or a card
    menuOpen: 'Oeffnen',
    menuShowInFolder: 'Im Ordner zeigen',
    menuCopyPath: 'Pfad kopieren',
    menuCopyPrompt: 'Prompt kopieren',
    menuOpenFolder: 'Ordner oeffnen',

    // the notice over the sample library when the library could not be read
    sampleNotice: 'Beispieldaten: Die Bibliothek konnte nicht gelesen werden',
    libraryMissing: 'Der Bibliotheksordner fehlt:',
    chooseFolderButton: 'Ordner waehlen',
    sortBy: 'Sortieren nach',
    sortFolder: 'Ordnerreihenfolge',
    sortName: 'Name',
    sortChanged: 'Zuletzt geaendert',
    retry: 'Erneut versuchen',

    // the lightbox's reveal button (on macOS it names the Finder, in both languages)
    showInFolder: 'Im Ordner zeigen',

    // the lightbox's information panel: what the generator stored in the picture
    pictureInfo: 'Bildinformationen',
    pictureInfoToggle: 'Bildinformationen (i)',
    pictureInfoNoAnswer: 'keine Antwort',
    infoPrompt: 'Prompt',
    infoNegativePrompt: 'Negativ-Prompt',
    infoSeed: 'Seed',
    infoModel: 'Modell',
    infoSampler: 'Sampler',
    infoSteps: 'Schritte',
    infoCfgScale: 'CFG-Skala',
    infoSize: 'Abmessungen',
    infoFileSize: 'Dateigroesse',
    infoFormat: 'Format',
    infoGenerator: 'Generator',
    bytesOne: '{n} Byte',
    bytesMany: '{n} Bytes',
    infoReading: 'Bild wird gelesen...',
    noGenerationData: 'Keine Generierungsdaten in diesem Bild',
    infoUnreadable: 'Die Bildinformationen konnten nicht gelesen werden',
    copyPicturePrompt: 'Prompt kopieren',
    copySeed: 'Seed kopieren',
    copyAll: 'Alles kopieren',
    useAsShortPrompt: 'Als Short Prompt verwenden',
    shortPromptSaved: 'Short Prompt gespeichert',
    replaceShortPromptQuestion: 'Den Short Prompt unten durch den Prompt dieses Bildes ersetzen?',
    replace: 'Ersetzen',

    // the training-set export of a character's or location's page
    exportTrainingSet: 'Trainingsdaten exportieren',
    triggerWord: 'Trigger-Wort',
    repeatCount: 'Wiederholungen',
    captionsFrom: 'Beschreibungen aus',
    captionShortPrompt: 'Short Prompt',
    captionPicturePrompt: 'Prompt des jeweiligen Bildes',
    targetFolder: 'Zielordner',
    chooseFolder: 'Auswaehlen…',
    chooseExportFolderTitle: 'Exportordner auswaehlen',
    chooseLibraryFolderTitle: 'Bibliotheksordner waehlen',
    exportDestination: 'Ziel',
    export: 'Exportieren',
    exportStarting: 'Export laeuft...',
    exportProgress: 'Export laeuft: {done} von {total}',
    exportedOne: '1 Bild exportiert',
    exportedMany: '{n} Bilder exportiert',
    openExportFolder: 'Ordner oeffnen',
    errorExporting: 'Fehler beim Exportieren',
    triggerMissing: 'Bitte ein Trigger-Wort eingeben',
    triggerUnusable: 'Ein Trigger-Wort darf kein "/" und keinen Zeilenumbruch enthalten und nicht nur aus Punkten bestehen',
    repeatsInvalid: 'Bitte eine ganze Zahl von {min} bis {max} eingeben',
    folderMissing: 'Bitte einen Zielordner waehlen',
    folderNotAbsolute: 'Bitte den vollstaendigen Pfad eines Ordners eingeben, beginnend mit "/"',

    // settings dialog
    settings: 'Einstellungen',
    language: 'Sprache',
    rootFolder: 'Hauptordner',
    changeFolder: 'Ordner wechseln',
    close: 'Schliessen',

    // a program started to open something failed later
    handOffFailed: 'Keine Anwendung konnte {name} oeffnen',
  },
};

// The settings select offers these, in this order; the labels never change with the language.
export const languageOptions = [
  { code: 'en', label: 'English' },
  { code: 'de', label: 'Deutsch' },
];

export const LANGUAGE_STORAGE_KEY = 'quorivane-language';
const FALLBACK_LANGUAGE = 'en';

// Unset until the main script loads the stored choice; lookups use English meanwhile.
export let currentLanguage = null;

function textIn(lang, key) {
  const table = Object.hasOwn(translations, lang) ? translations[lang] : null;
  const text = table && Object.hasOwn(table, key) ? table[key] : '';
  return typeof text === 'string' ? text : '';
}

// The current language's text, else the English one, else the key itself. Never throws.
export function t(key) {
  return textIn(currentLanguage ?? FALLBACK_LANGUAGE, key) || textIn(FALLBACK_LANGUAGE, key) || String(key);
}

// `value` written with the digit grouping and decimal mark of the language whose texts show
// (`options` as Intl.NumberFormat takes them).
export function formatNumber(value, options) {
  const shown = Object.hasOwn(translations, currentLanguage ?? '') ? currentLanguage : FALLBACK_LANGUAGE;
  return new Intl.NumberFormat(shown, options).format(value);
}

// Makes lang current and remembers it at once for the next start.
export function setLanguage(lang) {
  currentLanguage = lang;
  try {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, lang);
  } catch {
    // Storage can be unavailable (private mode, a scheme without it): the choice still holds
    // for this page's life.
  }
}

// The language chosen last, or English when nothing was ever chosen.
export function getLanguage() {
  try {
    return localStorage.getItem(LANGUAGE_STORAGE_KEY) || FALLBACK_LANGUAGE;
  } catch {
    return FALLBACK_LANGUAGE;
  }
}

// Takes the stored choice as current without writing it back, so a first start leaves
// storage empty. The main script calls this once when it loads.
export function loadLanguage() {
  currentLanguage = getLanguage();
  return currentLanguage;
}
