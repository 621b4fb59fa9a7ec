// The grouping form. It builds itself from the service's schema (/v1/schema): one set of spell
// fields and one card per episode for the chosen grouping method, each field honouring the
// schema's attributes. Every text that comes from the schema, a reply or a pasted request is put
// into the page as text (textContent, input values), never as markup. Nothing is stored: the
// page keeps what was typed only while it is open.
'use strict';

(() => {
  // What the field names stand for, shown under the names. Fields the list does not know are
  // shown by name alone.
  const HINTS = {
    Age: 'age in years', SEX: 'sex: 1 male, 2 female, 9 not specified, 0 not known',
    ADMIMETH: 'admission method', ADMISORC: 'admission source', DISMETH: 'discharge method',
    DISDEST: 'discharge destination', CLASSPAT: 'patient classification', MAINSPEF: 'main specialty',
    TRETSPEF: 'treatment specialty', NEOCARE: 'neonatal level of care', EpiDur: 'duration in days',
    CRITICALCAREDAYS: 'critical care days', REHABILITATIONDAYS: 'rehabilitation days',
    SPCDAYS: 'specialist palliative care days', FIRSTATT: 'attendance type', PROCODET: 'provider code',
    Diagnosis: 'ICD-10 codes, primary first', Procedure: 'OPCS-4 codes, primary first',
    AEPatGroup: 'patient group', Invest: 'investigation codes', Treat: 'treatment codes',
    ACC_CCUF: 'unit function', PCC_CCUF: 'unit function', NCC_CCUF: 'unit function',
    BCSD: 'basic cardiovascular support days', ACSD: 'advanced cardiovascular support days',
    BRSD: 'basic respiratory support days', ARSD: 'advanced respiratory support days',
    RSD: 'renal support days', NSD: 'neurological support days', DSD: 'dermatological support days',
    LSD: 'liver support days', CCL2D: 'level 2 days', CCL3D: 'level 3 days',
    CC_Start_Date: 'start date', CC_Discharge_Date: 'discharge date', CCDate: 'day of care',
    DISDATE: 'discharge date', CCAC: 'critical care activity codes', PerWt: 'weight in kg',
    GestLen: 'gestation at birth in weeks', Age_days: 'age in days', RenalMod: 'dialysis modality',
    RenalSite: 'dialysis site', RenalAccess: 'vascular access', HBV: 'hepatitis B status',
    HCV: 'hepatitis C status', HIV: 'HIV status',
    GroupingMethodFlag: 'grouping method', DGVP: 'dominant procedure', PDiag: 'primary diagnosis',
    SDiag: 'secondary diagnosis', PBC: 'programme budgeting category', EpiCount: 'episodes',
    SpellReportFlag: 'stands for the spell', SSC: 'specialised service codes',
    SpellSSC: 'specialised service codes', BP: 'best-practice codes', UnbundledHRG: 'unbundled HRGs',
    ALT_HRG: 'alternative HRG', Calc_CC_Days: 'calculated days', Flag: 'day count check',
  };

  const $ = (id) => document.getElementById(id);

  // el('p', {class: 'x', text: 'y', attrs: {...}, on: {click: f}}, child...): children that are
  // strings become text nodes.
  function el(tag, props = {}, ...children) {
    const node = document.createElement(tag);
    if (props.class) node.className = props.class;
    if (props.text !== undefined) node.textContent = props.text;
    for (const [name, value] of Object.entries(props.attrs || {})) node.setAttribute(name, value);
    for (const [event, handler] of Object.entries(props.on || {})) node.addEventListener(event, handler);
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(typeof child === 'string' ? document.createTextNode(child) : child);
    }
    return node;
  }

  const isList = (field) => field.Type === 'stringarray';
  const isOn = (field, attribute) => field[attribute] === 'true';

  let uniqueId = 0;
  const nextId = (prefix) => `${prefix}-${++uniqueId}`;

  const state = {
    modes: new Map(),   // name -> the schema's mode object
    mode: null,
    drafts: new Map(),  // name -> the form's content when another method was chosen
    examples: new Map(),
    explainAvailable: false,
    describeAvailable: false,
    busy: false,
    names: new Map(),       // code -> its name ('' when it has none), as /v1/labels answered
    explained: null,        // the request text the explanation shown was made for
  };

  // The behaviour of each field element on the page (its value, its errors).
  const controls = new WeakMap();

  // ---------------------------------------------------------------------------------------------
  // Dates: the schema's "date" fields travel as YYYYMMDD; the picker speaks YYYY-MM-DD.

  function pickerDate(text) {
    const match = /^(\d{4})(\d{2})(\d{2})$/.exec(text || '');
    if (!match) return null;
    const [, y, m, d] = match.map(Number);
    const date = new Date(Date.UTC(y, m - 1, d));
    if (date.getUTCFullYear() !== y || date.getUTCMonth() !== m - 1 || date.getUTCDate() !== d) return null;
    return `${match[1]}-${match[2]}-${match[3]}`;
  }

  function addDays(text, days) {
    const picked = pickerDate(text);
    if (!picked) return text;
    const date = new Date(`${picked}T00:00:00Z`);
    date.setUTCDate(date.getUTCDate() + days);
    return date.toISOString().slice(0, 10).replaceAll('-', '');
  }

  // ---------------------------------------------------------------------------------------------
  // Field controls

  function fieldControl(field, value, scope) {
    const id = nextId(`${scope}-${field.Name}`);
    const required = isOn(field, 'required');
    const wrapper = el('div', { class: 'field', attrs: { 'data-field': field.Name } });
    const label = el('label', { attrs: { for: id } }, el('span', { class: 'name', text: field.Name }));
    if (required) label.append(el('span', { class: 'required', text: ' *', attrs: { 'aria-hidden': 'true' } }));
    wrapper.append(label);
    if (HINTS[field.Name]) wrapper.append(el('span', { class: 'hint', text: HINTS[field.Name] }));
    const error = el('p', { class: 'field-error', attrs: { id: `${id}-error` } });
    const control = isList(field) ? listControl(field, value, id, error) : textControl(field, value, id, error);
    wrapper.append(control.element, error);
    control.field = field;
    control.wrapper = wrapper;
    control.error = error;
    control.showError = (message, index) => {
      wrapper.classList.add('invalid');
      error.append(el('span', { text: message }));
      if (index !== undefined && control.markItem) control.markItem(index, message);
    };
    control.clearError = () => {
      wrapper.classList.remove('invalid');
      error.replaceChildren();
      if (control.clearItems) control.clearItems();
    };
    // A remark about the value, such as how a pasted value was taken; it goes when the field is edited.
    const note = el('p', { class: 'field-note' });
    note.hidden = true;
    wrapper.append(note);
    control.showNote = (text) => {
      note.textContent = text;
      note.hidden = false;
    };
    wrapper.addEventListener('input', () => { note.hidden = true; });
    controls.set(wrapper, control);
    return wrapper;
  }

  function upperCaseWhileTyping(input) {
    input.addEventListener('input', () => {
      const upper = input.value.toUpperCase();
      if (upper === input.value) return;
      const start = input.selectionStart;
      const end = input.selectionEnd;
      input.value = upper;
      if (start !== null) input.setSelectionRange(start, end);
    });
  }

  function textControl(field, value, id, error) {
    const input = el('input', {
      attrs: { id, name: field.Name, autocomplete: 'off', spellcheck: 'false', 'aria-describedby': error.id },
    });
    if (isOn(field, 'required')) input.setAttribute('aria-required', 'true');
    if (isOn(field, 'uppercase')) upperCaseWhileTyping(input);
    const date = isOn(field, 'date');
    const note = el('span', { class: 'hint date-note', text: 'not a date: sent as typed' });
    note.hidden = true;
    // A value the picker cannot show (not a real date) is kept as text rather than lost.
    const set = (text) => {
      text = text ?? '';
      if (date) {
        const picked = pickerDate(text);
        if (picked || text === '') {
          input.type = 'date';
          input.value = picked || '';
          note.hidden = true;
        } else {
          input.type = 'text';
          input.value = text;
          note.hidden = false;
        }
      } else {
        input.type = 'text';
        input.value = text;
      }
    };
    const get = () => (input.type === 'date' ? input.value.replaceAll('-', '') : input.value.trim());
    // A date typed into the picker that is no date (30 February) or not finished leaves the picker
    // empty while it still shows what was typed: that is said, not taken for a blank.
    const problem = () => (input.type === 'date' && input.validity.badInput
      ? 'is not a date: the picker holds an impossible or unfinished date' : '');
    input.addEventListener('input', () => {
      const control = controls.get(input.closest('.field'));
      if (control) control.clearError();
    });
    set(value);
    const element = date ? el('div', { class: 'date-input' }, input, note) : input;
    return { element, get, set, problem, focus: () => input.focus(), isEmpty: () => get() === '' };
  }

  function listControl(field, value, id, error) {
    const items = el('ul', { class: 'codes', attrs: { 'aria-label': `${field.Name} codes` } });
    const input = el('input', {
      attrs: {
        id, autocomplete: 'off', spellcheck: 'false', placeholder: 'add a code, Enter',
        'aria-describedby': error.id,
      },
    });
    if (isOn(field, 'uppercase')) upperCaseWhileTyping(input);
    const clearFieldError = () => {
      const control = controls.get(input.closest('.field'));
      if (control) control.clearError();
    };

    const addItem = (code) => {
      const li = el('li', { class: 'code' }, el('span', { class: 'code-text', text: code }));
      nameLater(code);
      const remove = el('button', {
        class: 'remove-code', text: '×',
        attrs: { type: 'button', 'aria-label': `Remove ${code} from ${field.Name}`, title: 'Remove' },
        on: {
          click: () => {
            li.remove();
            clearFieldError();
            input.focus();
          },
        },
      });
      li.append(remove);
      items.append(li);
    };
    const addTyped = () => {
      let text = input.value;
      if (isOn(field, 'uppercase')) text = text.toUpperCase();
      const codes = text.split(/[\s,;]+/).filter(Boolean);
      codes.forEach(addItem);
      input.value = '';
      if (codes.length) clearFieldError();
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        addTyped();
      } else if (event.key === 'Backspace' && input.value === '' && items.lastElementChild) {
        items.lastElementChild.remove();
        clearFieldError();
      }
    });
    // A code typed but not yet added still counts when the form is sent.
    input.addEventListener('blur', addTyped);
    const add = el('button', {
      class: 'add-code', text: 'Add',
      attrs: { type: 'button', 'aria-label': `Add to ${field.Name}` },
      on: { click: () => { addTyped(); input.focus(); } },
    });

    const get = () => [...items.querySelectorAll('.code-text')].map((span) => span.textContent);
    const set = (codes) => {
      items.replaceChildren();
      (Array.isArray(codes) ? codes : []).forEach(addItem);
      input.value = '';
    };
    set(value);
    const element = el('div', { class: 'list-input' }, items, el('div', { class: 'list-add' }, input, add));
    return {
      element, get, set,
      focus: () => input.focus(),
      isEmpty: () => get().length === 0,
      count: () => get().length,
      markItem: (index, message) => {
        const li = items.children[index];
        if (li) {
          li.classList.add('invalid');
          li.title = message;
        }
      },
      clearItems: () => {
        for (const li of items.children) {
          li.classList.remove('invalid');
          li.removeAttribute('title');
        }
      },
    };
  }

  const fieldControls = (container) => [...container.querySelectorAll(':scope > .fields > .field, :scope > .field')]
    .map((node) => controls.get(node)).filter(Boolean);

  // ---------------------------------------------------------------------------------------------
  // Spell and episodes

  function defaultValue(field) {
    if (field.default === undefined) return isList(field) ? [] : '';
    return isList(field) ? [field.default] : field.default;
  }

  function freshEpisode(id) {
    const values = {};
    for (const field of state.mode.InputEpisodeFields) values[field.Name] = defaultValue(field);
    values.Id = id;
    return { values, extra: {} };
  }

  function freshDraft(mode) {
    const spell = {};
    for (const field of mode.InputSpellFields) spell[field.Name] = defaultValue(field);
    return { spell, spellExtra: {}, rootExtra: {}, episodes: null };
  }

  const cards = () => [...$('episodes').querySelectorAll(':scope > .episode')];

  // The next episode number, when the Ids so far are numbers; otherwise the next free count.
  function nextEpisodeId() {
    const ids = cards().map((card) => readEpisode(card).values.Id);
    const numbers = ids.filter((id) => /^\d+$/.test(id)).map(Number);
    let next = numbers.length === ids.length && numbers.length ? Math.max(...numbers) + 1 : ids.length + 1;
    while (ids.includes(String(next))) next += 1;
    return String(next);
  }

  function episodeCard(episode) {
    const title = el('h3', { class: 'episode-title' });
    const copy = el('button', { class: 'copy', text: 'Copy episode', attrs: { type: 'button' } });
    const remove = el('button', { class: 'remove', text: 'Remove', attrs: { type: 'button' } });
    const fields = el('div', { class: 'fields' });
    for (const field of state.mode.InputEpisodeFields) {
      fields.append(fieldControl(field, episode.values[field.Name], 'episode'));
    }
    const card = el('article', { class: 'episode panel' },
      el('header', { class: 'episode-head' }, title, el('div', { class: 'card-actions' }, copy, remove)),
      fields);
    card.extra = episode.extra || {};
    const extraNames = Object.keys(card.extra);
    if (extraNames.length) {
      card.append(el('p', { class: 'extra-note', text: `Also sent as given: ${extraNames.join(', ')}` }));
    }
    card.append(el('ul', { class: 'errors card-errors' }), el('div', { class: 'episode-result', attrs: { hidden: '' } }));
    copy.addEventListener('click', () => copyEpisode(card));
    remove.addEventListener('click', () => removeEpisode(card));
    return card;
  }

  function readEpisode(card) {
    const values = {};
    for (const control of fieldControls(card)) values[control.field.Name] = control.get();
    return { values, extra: card.extra || {} };
  }

  function renumber() {
    const all = cards();
    all.forEach((card, i) => {
      const id = readEpisode(card).values.Id;
      card.querySelector('.episode-title').textContent = `Episode ${i + 1}${id && id !== String(i + 1) ? ` (Id ${id})` : ''}`;
      card.setAttribute('aria-label', `Episode ${i + 1}`);
    });
    const max = state.mode.MaxEpisodes;
    const full = all.length >= max;
    $('add-episode').disabled = full;
    $('add-episode').hidden = max <= 1;
    for (const card of all) {
      card.querySelector('.copy').disabled = full;
      card.querySelector('.copy').hidden = max <= 1;
      card.querySelector('.remove').disabled = all.length <= 1;
      card.querySelector('.remove').hidden = max <= 1;
    }
    $('episode-count').textContent = max > 1 ? `${all.length} of at most ${max}` : '';
  }

  function addEpisode(episode, after) {
    const card = episodeCard(episode);
    if (after) after.after(card); else $('episodes').append(card);
    card.addEventListener('input', (event) => {
      if (event.target.closest('.field')?.dataset.field === 'Id') renumber();
    });
    renumber();
    return card;
  }

  function focusFirst(card) {
    const first = fieldControls(card)[0];
    if (first) first.focus();
  }

  // The copy keeps the fields marked persistOnCopy (lists cut to persistOnCopyLimit items), adds
  // incrementOnCopy to numbers and dates (a day for each), and starts the rest as a new episode.
  function copyEpisode(card) {
    if (cards().length >= state.mode.MaxEpisodes) return;
    const source = readEpisode(card).values;
    const fresh = freshEpisode(nextEpisodeId());
    for (const field of state.mode.InputEpisodeFields) {
      const value = source[field.Name];
      if (isOn(field, 'persistOnCopy')) {
        const limit = Number.parseInt(field.persistOnCopyLimit, 10);
        fresh.values[field.Name] = isList(field) && limit >= 0 ? value.slice(0, limit) : value;
      } else if (field.incrementOnCopy !== undefined && !isList(field)) {
        const step = Number.parseInt(field.incrementOnCopy, 10) || 0;
        if (isOn(field, 'date')) fresh.values[field.Name] = addDays(value, step);
        else if (/^-?\d+$/.test(value)) fresh.values[field.Name] = String(Number(value) + step);
        else fresh.values[field.Name] = value;
      }
    }
    const copy = addEpisode(fresh, card);
    clearResult();
    focusFirst(copy);
    say(`Episode ${cards().indexOf(copy) + 1} added as a copy.`);
  }

  function removeEpisode(card) {
    if (cards().length <= 1) return;
    const index = cards().indexOf(card);
    card.remove();
    renumber();
    clearResult();
    const next = cards()[Math.min(index, cards().length - 1)];
    if (next) next.querySelector('.copy, .remove, input')?.focus();
    say(`Episode ${index + 1} removed.`);
  }

  // ---------------------------------------------------------------------------------------------
  // Methods and drafts

  function readDraft() {
    const spell = {};
    for (const control of fieldControls($('spell-fields').parentElement)) spell[control.field.Name] = control.get();
    return {
      spell,
      spellExtra: $('spell-fields').extra || {},
      rootExtra: $('request-form').rootExtra || {},
      episodes: cards().map(readEpisode),
    };
  }

  function render(draft) {
    const mode = state.mode;
    $('mode-description').textContent = mode.Description || '';
    const spellFields = $('spell-fields');
    spellFields.replaceChildren(...mode.InputSpellFields.map((field) => fieldControl(field, draft.spell[field.Name], 'spell')));
    spellFields.extra = draft.spellExtra || {};
    $('request-form').rootExtra = draft.rootExtra || {};
    const extraNames = [...Object.keys(spellFields.extra), ...Object.keys($('request-form').rootExtra)];
    $('spell-extra').hidden = extraNames.length === 0;
    $('spell-extra').textContent = `Also sent as given: ${extraNames.join(', ')}`;
    $('episodes').replaceChildren();
    const episodes = draft.episodes && draft.episodes.length ? draft.episodes : [freshEpisode('1')];
    for (const episode of episodes) showNotes(addEpisode(episode), episode.notes);
    showNotes(spellFields, draft.spellNotes);
    clearResult();
  }

  function chooseMode(name, draft) {
    if (state.mode) state.drafts.set(state.mode.Name, readDraft());
    state.mode = state.modes.get(name);
    $('mode').value = name;
    render(draft || state.drafts.get(name) || freshDraft(state.mode));
  }

  // ---------------------------------------------------------------------------------------------
  // Requests

  function buildRequest() {
    const draft = readDraft();
    const spell = {};
    for (const field of state.mode.InputSpellFields) {
      const value = draft.spell[field.Name];
      if (isList(field) ? value.length : value !== '') spell[field.Name] = value;
    }
    for (const [name, value] of Object.entries(draft.spellExtra)) if (!(name in spell)) spell[name] = value;
    spell.Episodes = draft.episodes.map((episode) => {
      const out = {};
      for (const field of state.mode.InputEpisodeFields) {
        const value = episode.values[field.Name];
        if (isList(field) ? value.length : value !== '') out[field.Name] = value;
      }
      for (const [name, value] of Object.entries(episode.extra)) if (!(name in out)) out[name] = value;
      return out;
    });
    const request = { Group: state.mode.Name, Spell: spell };
    for (const [name, value] of Object.entries(draft.rootExtra)) {
      if (name !== 'Group' && name !== 'Spell') request[name] = value;
    }
    return request;
  }

  // What a pasted value is, in words.
  function kindOf(value) {
    if (value === null) return 'null';
    if (Array.isArray(value)) return 'a list';
    if (typeof value === 'object') return 'an object';
    return `the ${typeof value} ${JSON.stringify(value)}`;
  }

  // A request's members sorted into the form: fields of the method's schema with the right kind
  // of value are shown; a number or true/false where the field takes text is shown as that text
  // and said so (the plug-in reads texts only, and would pass the value over); everything else is
  // kept as it was, sent back unchanged, and said so at its field.
  function draftFrom(request, mode) {
    const draft = freshDraft(mode);
    for (const field of mode.InputSpellFields) draft.spell[field.Name] = isList(field) ? [] : '';
    draft.spellNotes = {};
    const spellFields = new Map(mode.InputSpellFields.map((field) => [field.Name, field]));
    const episodeFields = new Map(mode.InputEpisodeFields.map((field) => [field.Name, field]));
    const scalar = (value) => typeof value === 'number' || typeof value === 'boolean';
    const place = (fields, values, extra, notes, name, value) => {
      const field = fields.get(name);
      if (field && isList(field) && Array.isArray(value) && value.every((v) => typeof v === 'string')) {
        values[name] = value.slice();
      } else if (field && isList(field) && Array.isArray(value) && value.every((v) => typeof v === 'string' || scalar(v))) {
        values[name] = value.map(String);
        notes[name] = 'pasted with codes that were not texts; they are sent as texts, which the plug-in reads';
      } else if (field && !isList(field) && typeof value === 'string') {
        values[name] = value;
      } else if (field && !isList(field) && scalar(value)) {
        values[name] = String(value);
        notes[name] = `pasted as ${kindOf(value)}: sent as the text "${String(value)}", since the plug-in reads only texts`;
      } else {
        extra[name] = value;
        if (field) notes[name] = `pasted as ${kindOf(value)}, which the plug-in passes over: sent as given, and left out here`;
      }
    };
    draft.episodes = [];
    for (const [name, value] of Object.entries(request.Spell)) {
      if (name.startsWith('Episodes') && Array.isArray(value)) {
        for (const episode of value) {
          if (!episode || typeof episode !== 'object' || Array.isArray(episode)) continue;
          const values = {};
          for (const field of mode.InputEpisodeFields) values[field.Name] = isList(field) ? [] : '';
          const extra = {};
          const notes = {};
          for (const [fieldName, fieldValue] of Object.entries(episode)) {
            place(episodeFields, values, extra, notes, fieldName, fieldValue);
          }
          draft.episodes.push({ values, extra, notes });
        }
      } else {
        place(spellFields, draft.spell, draft.spellExtra, draft.spellNotes, name, value);
      }
    }
    for (const [name, value] of Object.entries(request)) {
      if (name !== 'Group' && name !== 'Spell') draft.rootExtra[name] = value;
    }
    return draft;
  }

  // Shows each note at the field it is about, in container.
  function showNotes(container, notes) {
    for (const [name, text] of Object.entries(notes || {})) {
      const node = [...container.querySelectorAll('.field')].find((field) => field.dataset.field === name);
      const control = node && controls.get(node);
      if (control) control.showNote(text);
    }
  }

  // Loads a request into the form; the error text, or '' when it was loaded.
  function loadRequest(request) {
    if (!request || typeof request !== 'object' || Array.isArray(request)) return 'a request is a JSON object';
    if (typeof request.Group !== 'string') return 'the request has no "Group" naming its grouping method';
    const mode = state.modes.get(request.Group);
    if (!mode) return `"${request.Group}" is not a grouping method of this service (it has ${[...state.modes.keys()].join(', ')})`;
    if (!request.Spell || typeof request.Spell !== 'object' || Array.isArray(request.Spell)) {
      return 'the request has no "Spell" object';
    }
    const draft = draftFrom(request, mode);
    if (draft.episodes.length > mode.MaxEpisodes) {
      return `${mode.Name} spells have at most ${mode.MaxEpisodes} episodes; this one has ${draft.episodes.length}`;
    }
    chooseMode(mode.Name, draft);
    return '';
  }

  // Fields that cannot be sent as they are: required ones left empty, dates that are no dates.
  // Each is marked at its field and named in the status; true when there are none.
  function checkBeforeSending() {
    const problems = [];
    const check = (control, where) => {
      const field = control.field;
      const problem = control.problem ? control.problem() : '';
      if (problem) {
        control.showError(problem);
        problems.push({ control, text: `${where} ${field.Name} ${problem.split(':')[0]}` });
        return;
      }
      if (!isOn(field, 'required')) return;
      if (isList(field)) {
        const least = Number.parseInt(field.requiredLimit, 10) || 1;
        if (control.count() < least) {
          const needs = least === 1 ? 'needs at least one code' : `needs at least ${least} codes`;
          control.showError(needs);
          problems.push({ control, text: `${where} ${field.Name} ${needs} (required)` });
        }
      } else if (control.isEmpty()) {
        control.showError('is required');
        problems.push({ control, text: `${where} ${field.Name} is required` });
      }
    };
    for (const control of fieldControls($('spell-fields').parentElement)) check(control, 'Spell');
    cards().forEach((card, i) => fieldControls(card).forEach((control) => check(control, `Episode ${i + 1}`)));
    if (problems.length === 0) return true;
    problems[0].control.focus();
    say(`Not sent: ${problems.map((p) => p.text).join('; ')}.`, true);
    return false;
  }

  function clearErrors() {
    for (const node of document.querySelectorAll('.field')) controls.get(node)?.clearError();
    for (const list of document.querySelectorAll('.card-errors')) list.replaceChildren();
  }

  const whyNotCodes = () => [...new Set($('why-not').value.toUpperCase().split(/[\s,;]+/).filter(Boolean))];

  // The request as it is sent: with "WhyNot" when explaining and HRGs are named.
  function requestToSend(explain) {
    const request = buildRequest();
    if (explain) {
      const whyNot = whyNotCodes();
      if (whyNot.length) request.WhyNot = whyNot;
    }
    return request;
  }

  async function send(explain) {
    if (state.busy) return;
    clearErrors();
    if (!checkBeforeSending()) return;
    const text = JSON.stringify(requestToSend(explain));
    state.busy = true;
    $('group').disabled = true;
    $('explain').disabled = true;
    $('explain-again').disabled = true;
    say(explain ? 'Explaining…' : 'Grouping…');
    try {
      const response = await fetch(explain ? '/v1/explain/tree' : '/v1/group', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text,
      });
      const body = await response.text();
      if (!response.ok) {
        showRaw(text, body);
        let message = body;
        try { message = JSON.parse(body).Error || body; } catch (ignored) { /* not JSON: shown as it came */ }
        clearResult(true);
        say(`The service answered ${response.status}: ${message}`, true);
        return;
      }
      if (explain) {
        const answer = JSON.parse(body);
        // The reply's own bytes, as /v1/group would have answered them.
        const start = body.indexOf(':') + 1;
        showRaw(text, body.slice(start, body.lastIndexOf(',"Tree":[')));
        showReply(answer.Reply);
        showExplanation(answer.Tree, text);
        bringIntoView($('explanation'));
      } else {
        showRaw(text, body);
        showReply(JSON.parse(body));
        checkExplanation();
        bringIntoView($('result'));
      }
    } catch (failure) {
      clearResult(true);
      say(`The service could not be reached: ${failure.message}`, true);
    } finally {
      state.busy = false;
      $('group').disabled = false;
      $('explain').disabled = !state.explainAvailable;
      $('explain-again').disabled = !state.explainAvailable;
    }
  }

  // Scrolls node into view when it is not (a narrow window puts the result below every episode).
  function bringIntoView(node) {
    const box = node.getBoundingClientRect();
    if (box.top < 0 || box.top > window.innerHeight - 120) node.scrollIntoView({ block: 'start' });
  }

  // ---------------------------------------------------------------------------------------------
  // Replies

  function say(text, problem = false) {
    const status = $('status');
    status.textContent = text;
    status.classList.toggle('problem', problem);
    status.classList.remove('muted');
  }

  function clearResult(keepRaw = false) {
    $('outcome').hidden = true;
    if (!keepRaw) $('raw').hidden = true;
    for (const result of document.querySelectorAll('.episode-result')) {
      result.hidden = true;
      result.replaceChildren();
    }
    for (const card of cards()) card.classList.remove('grouped', 'failed');
  }

  function showRaw(request, reply) {
    $('raw').hidden = false;
    $('raw-request').textContent = request;
    $('raw-reply').textContent = reply;
  }

  const shown = (value) => (Array.isArray(value) ? value.join(', ') : String(value));

  function describeError(error) {
    let text = error.Message || 'error';
    const details = [];
    if (error.Value) details.push(error.Value);
    if (error.Index !== undefined && error.Index !== '') details.push(`item ${Number(error.Index) + 1}`);
    if (details.length) text += ` (${details.join(', ')})`;
    return text;
  }

  // Shows error at the field it names in container; false when container has no such field.
  function placeError(container, error) {
    const node = [...container.querySelectorAll('.field')].find((field) => field.dataset.field === error.Field);
    const control = node && controls.get(node);
    if (!control) return false;
    const index = error.Index !== undefined && error.Index !== '' ? Number(error.Index) : undefined;
    control.showError(describeError(error), index);
    return true;
  }

  function outputList(fields, source, skip) {
    const list = el('dl', { class: 'outputs' });
    for (const field of fields) {
      if (skip.includes(field.Name) || !(field.Name in source)) continue;
      const value = source[field.Name];
      if (Array.isArray(value) && value.length === 0) continue;
      list.append(el('dt', { text: field.Name, attrs: { title: HINTS[field.Name] || '' } }), el('dd', { text: shown(value) }));
    }
    return list;
  }

  function showReply(reply) {
    const mode = state.mode;
    $('outcome').hidden = false;
    const episodes = Array.isArray(reply.Episodes) ? reply.Episodes : [];
    const spellHasHrg = mode.OutputSpellFields.some((field) => field.Name === 'HRG');
    let hrg = spellHasHrg ? reply.HRG : undefined;
    let label = 'Spell HRG';
    if (hrg === undefined && episodes.length === 1) {
      hrg = episodes[0].HRG;
      label = 'HRG';
    }
    // Methods without a spell HRG and with several episodes have their HRGs in the table only.
    document.querySelector('.hrg-box').hidden = hrg === undefined;
    $('hrg-label').textContent = label;
    $('hrg').textContent = hrg || '—';
    $('hrg').classList.toggle('ungroupable', !reply.Success || /^UZ/.test(hrg || ''));
    $('hrg-name').dataset.hrg = hrg || '';
    $('hrg-name').textContent = '';
    nameLater(hrg);
    const spellOutputs = outputList(mode.OutputSpellFields, reply, ['Id', 'Errors', 'HRG']);
    spellOutputs.id = 'spell-outputs';
    $('spell-outputs').replaceWith(spellOutputs);

    // Spell errors: listed here, and placed at the field they name (in every episode, when it is
    // an episode field checked across the spell).
    const spellErrors = $('spell-errors');
    spellErrors.replaceChildren();
    for (const error of Array.isArray(reply.Errors) ? reply.Errors : []) {
      spellErrors.append(el('li', {}, el('strong', { text: error.Field || 'Spell' }), ` ${describeError(error)}`));
      if (error.Section === 'episode') {
        for (const card of cards()) placeError(card, { ...error, Message: `${error.Message} (across the spell)` });
      } else {
        placeError($('spell-fields'), error);
      }
    }

    const summary = $('episode-summary').tBodies[0];
    summary.replaceChildren();
    const all = cards();
    episodes.forEach((episode, i) => {
      const card = all[i];
      summary.append(el('tr', {},
        el('td', { text: `${i + 1}${episode.Id && episode.Id !== String(i + 1) ? ` (${episode.Id})` : ''}` }),
        el('td', { text: episode.HRG || '—', class: 'code-cell', attrs: { 'data-hrg-title': episode.HRG || '' } }),
        el('td', { text: episode.Success ? 'yes' : 'no', class: episode.Success ? 'ok' : 'bad' })));
      if (!card) return;
      card.classList.add(episode.Success ? 'grouped' : 'failed');
      const result = card.querySelector('.episode-result');
      result.hidden = false;
      nameLater(episode.HRG);
      result.replaceChildren(
        el('div', { class: 'episode-hrg' }, el('span', { class: 'hrg-label', text: 'HRG' }),
          el('span', {
            class: `hrg small${!episode.Success || /^UZ/.test(episode.HRG || '') ? ' ungroupable' : ''}`,
            text: episode.HRG || '—',
          }),
          el('span', { class: 'hrg-name', attrs: { 'data-hrg': episode.HRG || '' } })),
        outputList(mode.OutputEpisodeFields, episode, ['Id', 'Errors', 'HRG']));
      const unplaced = card.querySelector('.card-errors');
      for (const error of Array.isArray(episode.Errors) ? episode.Errors : []) {
        if (!placeError(error.Section === 'spell' ? $('spell-fields') : card, error)) {
          unplaced.append(el('li', {}, el('strong', { text: error.Field || 'Episode' }), ` ${describeError(error)}`));
        }
      }
    });
    // A method that groups each episode may call the spell a success while an episode (a day of
    // care) is not valid: that is no success for the record.
    const errorCount = (reply.Errors || []).length + episodes.reduce((n, e) => n + (e.Errors || []).length, 0);
    const invalid = episodes.filter((episode) => !episode.Success).length;
    const errors = `${errorCount} error${errorCount === 1 ? '' : 's'}, shown at the fields`;
    if (reply.Success && invalid === 0) {
      say(`Grouped${hrg ? `: ${hrg}` : ''}.`);
    } else if (invalid > 0 && episodes.length > 1) {
      say(`Not valid: ${invalid} of ${episodes.length} episodes are not valid; ${errors}.`, true);
    } else {
      say(`Not valid${hrg ? ` (${hrg})` : ''}: ${errors}.`, true);
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Readable trees: the lines the service renders (what quorvel explain and quorvel refdata show
  // print), each a list of spans. A line with deeper lines after it opens and closes over them;
  // an HRG, code, list or rule links to its look-up, and shows its name as a title.

  function spanNode(span) {
    const kind = span.Kind || 'text';
    if (!span.Item) return el('span', { class: `span-${kind}`, text: span.Text });
    const link = el('a', {
      class: `item span-${kind}`, text: span.Text,
      attrs: { href: '#lookup', 'data-item': span.Item, title: span.Name ? `${span.Name} (look up ${span.Item})` : `Look up ${span.Item}` },
    });
    link.addEventListener('click', (event) => {
      event.preventDefault();
      lookUp(span.Item, link);
    });
    return link;
  }

  function renderLines(lines, container) {
    const root = el('ul', { class: 'tree-root' });
    const open = [{ depth: -1, list: root }];
    (Array.isArray(lines) ? lines : []).forEach((line, i) => {
      while (open.length > 1 && open[open.length - 1].depth >= line.Depth) open.pop();
      const content = el('span', { class: 'line' }, ...(line.Spans || []).map(spanNode));
      const item = el('li');
      open[open.length - 1].list.append(item);
      const next = lines[i + 1];
      if (next && next.Depth > line.Depth) {
        const details = el('details', {}, el('summary', {}, content));
        details.open = line.Open !== false;
        const children = el('ul');
        details.append(children);
        item.append(details);
        open.push({ depth: line.Depth, list: children });
      } else {
        item.append(content);
      }
    });
    container.replaceChildren(root);
  }

  function showExplanation(lines, requestText) {
    state.explained = requestText;
    renderLines(lines, $('explanation-tree'));
    const request = JSON.parse(requestText);
    const whyNot = Array.isArray(request.WhyNot) ? request.WhyNot : [];
    $('explanation-for').textContent = `${request.Group} spell ${request.Spell.Id || '(no Id)'}`
      + (whyNot.length ? `, and why not ${whyNot.join(', ')}` : '');
    checkExplanation();
  }

  // Marks the explanation out of date when the form no longer holds the request it was made for.
  function checkExplanation() {
    if (!state.explained || !state.mode) return;
    let current;
    try { current = JSON.stringify(requestToSend(true)); } catch (ignored) { return; }
    const stale = current !== state.explained;
    $('explanation').classList.toggle('stale', stale);
    $('stale-note').hidden = !stale;
  }

  let checkScheduled = false;
  function scheduleExplanationCheck() {
    if (checkScheduled) return;
    checkScheduled = true;
    setTimeout(() => {
      checkScheduled = false;
      checkExplanation();
    }, 0);
  }

  // from: the link the look-up was asked from, which "Back" returns to (the look-up may be far
  // below it in a narrow window).
  async function lookUp(item, from = null) {
    item = item.trim();
    if (!item) return;
    $('lookup-item').value = item;
    state.lookupFrom = from;
    $('lookup-back').hidden = !from;
    const status = $('lookup-status');
    status.hidden = false;
    status.classList.remove('problem');
    if (!state.describeAvailable) {
      status.textContent = 'Look-ups are not available: the plug-in this service runs cannot describe its reference data.';
      return;
    }
    status.textContent = `Looking up ${item}…`;
    bringIntoView($('lookup'));
    try {
      const response = await fetch(`/v1/refdata/${encodeURIComponent(item)}/tree`);
      const body = await response.text();
      if (!response.ok) {
        let message = body;
        try { message = JSON.parse(body).Error || body; } catch (ignored) { /* shown as it came */ }
        status.textContent = `The service answered ${response.status}: ${message}`;
        status.classList.add('problem');
        return;
      }
      renderLines(JSON.parse(body).Tree, $('lookup-tree'));
      status.hidden = true;
    } catch (failure) {
      status.textContent = `The service could not be reached: ${failure.message}`;
      status.classList.add('problem');
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Names of codes and HRGs (/v1/labels): a chip's title, the name under an HRG.

  const namesWanted = new Set();
  let namesScheduled = false;

  function nameLater(code) {
    if (!code || state.names.has(code)) {
      if (state.names.get(code)) setTimeout(applyNames, 0);
      return;
    }
    namesWanted.add(code);
    if (namesScheduled) return;
    namesScheduled = true;
    setTimeout(fetchNames, 0);
  }

  async function fetchNames() {
    namesScheduled = false;
    const codes = [...namesWanted].filter((code) => !state.names.has(code));
    namesWanted.clear();
    if (codes.length) {
      try {
        const response = await fetch('/v1/labels', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(codes),
        });
        const names = response.ok ? await response.json() : {};
        for (const code of codes) state.names.set(code, typeof names[code] === 'string' ? names[code] : '');
      } catch (ignored) {
        return;  // names are a help, never needed
      }
    }
    applyNames();
  }

  function applyNames() {
    for (const span of document.querySelectorAll('.code-text')) {
      const name = state.names.get(span.textContent);
      if (name) span.title = name; else span.removeAttribute('title');
    }
    for (const node of document.querySelectorAll('[data-hrg]')) node.textContent = state.names.get(node.dataset.hrg) || '';
    for (const node of document.querySelectorAll('[data-hrg-title]')) {
      const name = state.names.get(node.dataset.hrgTitle);
      if (name) node.title = name; else node.removeAttribute('title');
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Examples, pasting and downloading

  async function loadExamples() {
    const select = $('example');
    for (const mode of state.modes.values()) {
      let text;
      try {
        const response = await fetch(`/examples/${encodeURIComponent(mode.Name.toLowerCase())}.jsonl`);
        if (!response.ok) continue;
        text = await response.text();
      } catch (ignored) {
        continue;
      }
      const requests = [];
      for (const line of text.split('\n')) {
        if (!line.trim()) continue;
        try { requests.push(JSON.parse(line)); } catch (ignored) { /* passed over, as the service would reject it */ }
      }
      if (!requests.length) continue;
      state.examples.set(mode.Name, requests);
      const group = el('optgroup', { attrs: { label: `${mode.Name}: ${mode.Description || ''}` } });
      requests.forEach((request, i) => {
        const episodes = Object.entries(request.Spell || {}).filter(([name, v]) => name.startsWith('Episodes') && Array.isArray(v))
          .reduce((n, [, v]) => n + v.length, 0);
        const id = request.Spell && typeof request.Spell.Id === 'string' ? request.Spell.Id : `example ${i + 1}`;
        group.append(el('option', { text: `${id} (${episodes} episode${episodes === 1 ? '' : 's'})`, attrs: { value: `${mode.Name}:${i}` } }));
      });
      select.append(group);
    }
  }

  function download() {
    const request = buildRequest();
    const blob = new Blob([`${JSON.stringify(request, null, 2)}\n`], { type: 'application/json' });
    const link = el('a', { attrs: { download: `${(request.Spell.Id || 'request').replace(/[^A-Za-z0-9._-]+/g, '_')}.json` } });
    link.href = URL.createObjectURL(blob);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  function openPaste() {
    $('paste-error').textContent = '';
    $('paste-dialog').showModal();
    $('paste-text').focus();
  }

  function pasteSubmitted(event) {
    if (event.submitter && event.submitter.value === 'cancel') return;
    let request;
    try {
      request = JSON.parse($('paste-text').value);
    } catch (failure) {
      event.preventDefault();
      $('paste-error').textContent = `Not JSON: ${failure.message}`;
      return;
    }
    const problem = loadRequest(request);
    if (problem) {
      event.preventDefault();
      $('paste-error').textContent = problem;
      return;
    }
    $('paste-text').value = '';
    say('Request loaded.');
  }

  // ---------------------------------------------------------------------------------------------
  // Start

  async function start() {
    let schema;
    let about = {};
    try {
      const response = await fetch('/v1/schema');
      if (!response.ok) throw new Error(`the schema answered ${response.status}`);
      schema = await response.json();
      const aboutResponse = await fetch('/v1/about');
      if (aboutResponse.ok) about = await aboutResponse.json();
    } catch (failure) {
      $('banner').hidden = false;
      $('banner').textContent = `The form cannot start: ${failure.message}.`;
      return;
    }
    const modes = (schema.SpellEpisode && schema.SpellEpisode.Modes) || [];
    const select = $('mode');
    for (const mode of modes) {
      state.modes.set(mode.Name, mode);
      select.append(el('option', { text: `${mode.Name}: ${mode.Description || ''}`, attrs: { value: mode.Name } }));
    }
    if (!modes.length) {
      $('banner').hidden = false;
      $('banner').textContent = 'The service has no grouping methods: its reference data did not prepare them.';
      return;
    }
    select.disabled = false;

    const plugin = about.Plugin || {};
    const parts = [];
    if (plugin.Name) parts.push(`${plugin.Name}${plugin.Version !== undefined ? ` version ${plugin.Version}` : ''}`);
    if (plugin.Description) parts.push(plugin.Description);
    if (about.ReferenceData && about.ReferenceData.Folder) parts.push(`reference data ${about.ReferenceData.Folder}`);
    $('about').textContent = parts.join(' · ');
    state.explainAvailable = about.Explain === true;
    $('explain').disabled = !state.explainAvailable;
    $('why-not').disabled = !state.explainAvailable;
    upperCaseWhileTyping($('why-not'));
    if (!state.explainAvailable) {
      $('explain-note').hidden = false;
      $('explain-note').textContent = 'Explain is not available: the plug-in this service runs has no explanation of its grouping.';
      $('explanation-for').textContent = 'Explain is not available from this service.';
    }
    state.describeAvailable = about.Describe === true;
    $('lookup-item').disabled = !state.describeAvailable;
    $('lookup-go').disabled = !state.describeAvailable;
    if (!state.describeAvailable) {
      $('lookup-status').textContent = 'Look-ups are not available: the plug-in this service runs cannot describe its reference data.';
    }

    select.addEventListener('change', () => chooseMode(select.value));
    $('add-episode').addEventListener('click', () => {
      if (cards().length >= state.mode.MaxEpisodes) return;
      const card = addEpisode(freshEpisode(nextEpisodeId()));
      clearResult();
      focusFirst(card);
    });
    $('request-form').addEventListener('submit', (event) => {
      event.preventDefault();
      send(false);
    });
    $('explain').addEventListener('click', () => send(true));
    $('explain-again').addEventListener('click', () => send(true));
    // Enter in "Why not" asks why not: it explains, where Enter in a field groups.
    $('why-not').addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      if (state.explainAvailable) send(true);
    });
    $('lookup-back').addEventListener('click', () => {
      if (!state.lookupFrom || !state.lookupFrom.isConnected) return;
      state.lookupFrom.scrollIntoView({ block: 'center' });
      state.lookupFrom.focus();
    });
    $('lookup-form').addEventListener('submit', (event) => {
      event.preventDefault();
      lookUp($('lookup-item').value);
    });
    // Whatever changes the request (a value, a code, an episode, the method) may leave the
    // explanation behind.
    for (const type of ['input', 'change']) $('request-form').addEventListener(type, scheduleExplanationCheck);
    new MutationObserver(scheduleExplanationCheck).observe($('request-form'), { childList: true, subtree: true });
    $('example').addEventListener('change', () => {
      const [mode, index] = $('example').value.split(':');
      $('example').value = '';
      const request = (state.examples.get(mode) || [])[Number(index)];
      if (!request) return;
      const problem = loadRequest(JSON.parse(JSON.stringify(request)));
      say(problem ? `The example could not be loaded: ${problem}` : `Example ${request.Spell.Id || ''} loaded.`, !!problem);
    });
    $('paste').addEventListener('click', openPaste);
    $('paste-form').addEventListener('submit', pasteSubmitted);
    $('download').addEventListener('click', download);
    $('new-spell').addEventListener('click', () => {
      state.drafts.delete(state.mode.Name);
      render(freshDraft(state.mode));
      say('New spell.');
    });

    chooseMode(modes[0].Name);
    document.body.dataset.ready = 'true';
    loadExamples();
  }

  start();
})();
