// The rows of the pages' lists. Names and texts from outside are rendered as
// text nodes, never as markup.
import type { ComponentChildren } from "preact";

export interface ListRowProps {
  itemIndex: number;
  isSelected: boolean;
  name: string;
  itemIcon?: ComponentChildren;
  itemCategory?: string;
  onClick?: () => void;
  wideName?: boolean;
}

export function ListRow({ itemIndex, isSelected, name, itemIcon, itemCategory, onClick, wideName }: ListRowProps) {
  return (
    <button
      type="button"
      class="list-row"
      data-index={itemIndex}
      aria-selected={isSelected ? "true" : "false"}
      onClick={onClick}
      tabIndex={-1}
    >
      <span class={wideName ? "list-row-main wide" : "list-row-main"}>
        {itemIcon}
        <span class="list-row-name">{name}</span>
      </span>
      {itemCategory !== undefined && <span class="list-row-category">{itemCategory}</span>}
    </button>
  );
}

export interface SnippetCardProps {
  itemIndex: number;
  isSelected: boolean;
  name: string;
  keyword: string;
  snippet: string;
}

export function SnippetCard({ itemIndex, isSelected, name, keyword, snippet }: SnippetCardProps) {
  return (
    <button
      type="button"
      class="snippet-card"
      data-index={itemIndex}
      aria-selected={isSelected ? "true" : "false"}
      tabIndex={-1}
    >
      <span class="snippet-card-head">
        <span class="snippet-card-name">{name}</span>
        <span class="snippet-card-side">
          <span class="snippet-card-keyword">{keyword}</span>
          <span class="snippet-tag">Snippet</span>
        </span>
      </span>
      <pre class="snippet-card-text">{snippet}</pre>
    </button>
  );
}

export interface ImageIconProps {
  iconSrc: string;
  altText: string;
  isSrcRaw?: boolean;
}

export function ImageIcon({ iconSrc, altText, isSrcRaw }: ImageIconProps) {
  const src = isSrcRaw ? iconSrc : `data:image/png;base64, ${iconSrc}`;
  return <img class="image-icon" width={24} height={24} src={src} alt={altText} />;
}

// Stands in place of a list's rows, or of the calculator's card, when the
// search text is longer than that use of it takes.
export function TooLongNotice({ sentence, calc }: { sentence: string; calc?: boolean }) {
  return (
    <p class={calc ? "notice calc-too-long" : "notice search-too-long"} role="status">
      {sentence}
    </p>
  );
}
