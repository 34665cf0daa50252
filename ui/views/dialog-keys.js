// Enter in the dialogs as in a desktop app's: in the last field of a dialog it does what the
// dialog's main button does; in a field before the last it goes on to the next one. A
// several-line prompt takes Enter as a line break: Ctrl+Enter (Cmd+Enter) saves from any field.
// Enter on a button presses that button, as always.

const $ = (id) => document.getElementById(id);

const plainEnter = (event) => event.key === 'Enter' && !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;
const commandEnter = (event) => event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !event.altKey;

// `actions`: createPerson, createLocation, createProject, savePrompt.
export function bindDialogKeys(actions) {
  // [dialog, its main action, fields on which plain Enter goes to the next field, fields on
  // which plain Enter acts]
  const dialogs = [
    ['person-modal', actions.createPerson, { 'person-name': 'person-prompt' }, () => false],
    ['location-modal', actions.createLocation, { 'location-name': 'location-prompt' }, () => false],
    ['project-modal', actions.createProject, {},
      (target) => target.id === 'project-name' || (target.tagName === 'INPUT' && target.type === 'checkbox')],
    ['edit-prompt-modal', actions.savePrompt, {}, () => false],
  ];
  for (const [id, act, nextField, actsOnEnter] of dialogs) {
    $(id).addEventListener('keydown', (event) => {
      if (event.isComposing || event.defaultPrevented) return;
      const target = event.target;
      if (commandEnter(event)) {
        event.preventDefault();
        if (!event.repeat) act();
      } else if (plainEnter(event) && Object.hasOwn(nextField, target.id)) {
        event.preventDefault();
        $(nextField[target.id]).focus();
      } else if (plainEnter(event) && actsOnEnter(target)) {
        event.preventDefault();
        if (!event.repeat) act();
      }
    });
  }
}
