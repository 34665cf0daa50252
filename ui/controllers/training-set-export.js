// The training-set export of the item shown: its dialog's proposals, the fields checked as
// they are typed, the folder picker, the export with its progress, and the folder made.
import { failureText } from '../host-errors.js';
import { invoke } from '../host.js';
import { libraryPresent, refuseWhileMissing, sayNothingOnDisk } from '../library-check.js';
import {
  defaultCaptionSource, defaultRepeats, defaultTrigger, exportDestination, exportedText, exportProblemTexts,
  exportProgressOf, exportProgressText, exportRequest, rememberedExportFolder, rememberExportFolder,
} from '../training-set.js';
import { t } from '../translations.js';

// `views`: trainingSet, messageDialog. `openFolder(path)`: the hand-offs' way to the file
// manager.
export function createTrainingSetExport({ library, ui, views, openFolder }) {
  const { trainingSet: view, messageDialog } = views;
  // The dialog's item (the page's item when it opened), whether its export runs, and the
  // folder it made.
  const exported = { item: null, running: false, folder: null };

  // The destination follows the fields as they are typed; Export waits for fields the host
  // would take, and each field says what is wrong with it meanwhile.
  function changed() {
    const fields = view.trainingSetFields();
    view.showExportProblems(exportProblemTexts(fields));
    const request = exportRequest(exported.item, fields);
    view.showExportDestination(request && exportDestination(request), request !== null);
  }

  return {
    changed,
    shown: () => view.trainingSetShown(),
    keepTab: (event) => view.keepTabInTrainingSet(event),

    // The item page's "Export training set": the dialog with the trigger word made from the
    // item's name, the default repeat count and captions, and the target folder used last.
    open() {
      const item = ui.item;
      if (!item || (item.type !== 'personen' && item.type !== 'orte')) return;
      if (library.sample) {
        sayNothingOnDisk();
        return;
      }
      if (!library.onHost() || refuseWhileMissing(library)) return;
      Object.assign(exported, { item, running: false, folder: null });
      view.openTrainingSetDialog({
        trigger: defaultTrigger(item.name), repeats: defaultRepeats, captionSource: defaultCaptionSource,
        targetFolder: rememberedExportFolder(),
      });
      changed();
    },

    // Escape, the close buttons and the overlay close the dialog, except while its export runs.
    close() {
      if (!exported.running) view.closeTrainingSetDialog();
    },

    // "Choose…": the system folder picker; cancelled, the field stays as it was.
    async chooseFolder() {
      if (exported.running) return;
      let chosen;
      try {
        chosen = await invoke('pick_folder',
          { title: t('chooseExportFolderTitle'), folder: view.trainingSetFields().targetFolder.trim() });
      } catch (error) {
        messageDialog.showMessageDialog(failureText('errorSelectingFolder', error));
        return;
      }
      if (typeof chosen !== 'string' || !view.trainingSetShown()) return;
      view.setExportTargetFolder(chosen);
      changed();
    },

    // Export: the host makes the folder, reporting its progress meanwhile; the host judges the
    // arguments, and its refusal is shown under "Error exporting" with the dialog open as it was.
    async start() {
      const request = exportRequest(exported.item, view.trainingSetFields());
      if (!request || exported.running) return;
      if (!(await libraryPresent(library))) return;
      exported.running = true;
      view.showTrainingSetRunning(true, exportProgressText(null));
      let made;
      try {
        made = await invoke('export_training_set', request);
      } catch (error) {
        exported.running = false;
        view.showTrainingSetRunning(false);
        changed();
        messageDialog.showMessageDialog(failureText('errorExporting', error));
        return;
      }
      exported.running = false;
      exported.folder = typeof made?.folder === 'string' ? made.folder : exportDestination(request);
      rememberExportFolder(request.targetFolder);
      view.showTrainingSetDone(exportedText(Number(made?.pictures ?? 0)), exported.folder);
    },

    // The host's progress {done, total}: only the running export's, well formed.
    progress(value) {
      const progress = exportProgressOf(value);
      if (!exported.running || !progress) return;
      view.showTrainingSetRunning(true, exportProgressText(progress), progress.done / progress.total);
    },

    // The done dialog's "Open folder": the folder made, in the file manager.
    async openFolder() {
      if (!exported.folder) return;
      await openFolder(exported.folder);
    },
  };
}
