// The lazily loaded part of the AI assistant: what it draws.
export { AiAssistantPanel } from "./AiAssistantPanel";
export { AiImageWaitingBubble, AiReviewCard } from "./AiReviewCard";
