// Catalogue readmes: a Modrinth project's Markdown body and a CurseForge mod's HTML description,
// turned into HTML the page may show. Both come from anyone who publishes a project, so whatever
// they hold passes an allow-list sanitiser (DOMPurify) before it reaches the page: only plain
// text markup, pictures and web links survive; every element that could run, load or submit
// something is cut and a note stands in its place.
import DOMPurify from 'dompurify';
import { Marked } from 'marked';

/** The note shown for what could not be shown. */
export const UNSAFE_CONTENT_TEXT = 'Unable to display this unsafe content';
/** The class of the note; the only class a readme keeps. */
export const UNSAFE_CONTENT_CLASS = 'brask-unsafe-content';

// A CurseForge description that carries a script or a style sheet is not shown at all.
const SCRIPT_OR_STYLE = /<\s*(script|style)\b/i;

const ALLOWED_TAGS = [
  'a', 'abbr', 'b', 'blockquote', 'br', 'caption', 'center', 'code', 'dd', 'del', 'details',
  'div', 'dl', 'dt', 'em', 'figcaption', 'figure', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i',
  'img', 'ins', 'kbd', 'li', 'mark', 'ol', 'p', 'pre', 's', 'small', 'span', 'strike', 'strong',
  'sub', 'summary', 'sup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'u', 'ul',
]; // prettier-ignore
const ALLOWED_ATTR = [
  'href', 'src', 'alt', 'title', 'width', 'height', 'align', 'colspan', 'rowspan', 'start',
  'class',
]; // prettier-ignore
// Attributes whose values are not addresses (DOMPurify checks every other one as an address).
const NOT_ADDRESSES = ['width', 'height', 'align', 'colspan', 'rowspan', 'start'];

// Elements that run, load, embed or submit something: cut with a note in their place.
const ACTIVE_ELEMENTS = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'meta',
  'base', 'link', 'svg', 'math', 'template', 'noscript', 'portal', 'audio', 'video',
]); // prettier-ignore

const purifier = DOMPurify();

purifier.addHook('uponSanitizeElement', (node, data) => {
  if (!ACTIVE_ELEMENTS.has(data.tagName) || data.allowedTags[data.tagName]) return;
  const parent = node.parentNode;
  if (!parent) return;
  // Inserted after the element, so the sanitiser still walks over the note.
  const note = node.ownerDocument!.createElement('span');
  note.className = UNSAFE_CONTENT_CLASS;
  note.textContent = UNSAFE_CONTENT_TEXT;
  parent.insertBefore(note, node.nextSibling);
});

purifier.addHook('uponSanitizeAttribute', (node, data) => {
  if (data.attrName === 'class') {
    data.keepAttr = node.nodeName === 'SPAN' && data.attrValue === UNSAFE_CONTENT_CLASS;
  }
});

/** Makes outside HTML safe to show in the page. */
export function sanitizeHtml(html: string): string {
  return purifier.sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ADD_URI_SAFE_ATTR: NOT_ADDRESSES,
    // Web and mail links only (pictures may also be data URLs); nothing relative, since the page
    // would resolve it against itself.
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:)/i,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    // Leading elements stay in the body, so the walk above meets them too.
    FORCE_BODY: true,
    RETURN_TRUSTED_TYPE: false,
  }) as string;
}

// GitHub-flavoured Markdown; single line breaks stay within their paragraph.
const markdown = new Marked({ gfm: true, breaks: false, async: false });

/** A Modrinth body: Markdown (which may hold HTML) as safe HTML. */
export function renderMarkdown(text: string): string {
  return sanitizeHtml(markdown.parse(text, { async: false }) as string);
}

/** A CurseForge description: safe HTML, or only the note when it carries a script or style. */
export function renderDescription(html: string): string {
  if (SCRIPT_OR_STYLE.test(html)) {
    return `<p><span class="${UNSAFE_CONTENT_CLASS}">${UNSAFE_CONTENT_TEXT}</span></p>`;
  }
  return sanitizeHtml(html);
}
