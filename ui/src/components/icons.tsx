// Outline icons drawn for the page: 24-unit view boxes, stroked in the
// current text colour.
import type { ComponentChildren } from "preact";

function Outline({ size = 24, children }: { size?: number; children: ComponentChildren }) {
  return (
    <svg
      class="outline-icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const ArrowLeftCircleIcon = ({ size }: { size?: number }) => (
  <Outline size={size}>
    <circle cx="12" cy="12" r="9" />
    <path d="M11.5 8.5 8 12l3.5 3.5M8 12h8" />
  </Outline>
);

export const MagnifyingGlassIcon = ({ size }: { size?: number }) => (
  <Outline size={size}>
    <circle cx="10.5" cy="10.5" r="6" />
    <path d="m15 15 5 5" />
  </Outline>
);

export const DocumentIcon = ({ size }: { size?: number }) => (
  <Outline size={size}>
    <path d="M14 3H7a1.5 1.5 0 0 0-1.5 1.5v15A1.5 1.5 0 0 0 7 21h10a1.5 1.5 0 0 0 1.5-1.5V7.5z" />
    <path d="M14 3v4.5h4.5M9 12.5h6M9 16h6" />
  </Outline>
);

export const ClipboardIcon = ({ size }: { size?: number }) => (
  <Outline size={size}>
    <rect x="5.5" y="4.5" width="13" height="16.5" rx="1.5" />
    <path d="M9 4.5V3.5h6v1M9 10h6M9 13.5h6M9 17h4" />
  </Outline>
);

export const ExclamationTriangleIcon = ({ size }: { size?: number }) => (
  <Outline size={size}>
    <path d="M12 3.5 2.5 20h19z" />
    <path d="M12 10v4.5M12 17.3v.2" />
  </Outline>
);

export const ArrowRightIcon = ({ size }: { size?: number }) => (
  <Outline size={size}>
    <path d="M4 12h16m-5-5 5 5-5 5" />
  </Outline>
);
